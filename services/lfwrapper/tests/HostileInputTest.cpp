// Input an attacker or a careless caller could give: handles kept for a very long time.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

const LfApi& lf() { return Lf(); }

// ---- Handles: a stale handle stays refused however often its slot is used again ------------

struct HandleKind {
    const char* name;
    std::function<LfHandle()> create;
    std::function<int32_t(LfHandle)> destroy;
};
void PrintTo(const HandleKind& kind, std::ostream* os) { *os << kind.name; }

std::vector<HandleKind> HandleKinds()
{
    static const std::string sceneFile = [] {
        std::string path = TempFolder() + "/scene.txt";
        std::ofstream(path) << "lfscene 1\n";
        return path;
    }();
    return {
        {"proxy", [] { return lf().CreateLocalSceneProxy(); }, [](LfHandle h) { return lf().DestroyLocalSceneProxy(h); }},
        {"list", [] { return lf().CreateArgList(); }, [](LfHandle h) { return lf().DestroyArgList(h); }},
        {"transform", [] { return lf().CreateTransform(); }, [](LfHandle h) { return lf().DestroyTransform(h); }},
        {"ntransform", [] { return lf().CreateNTransform(); }, [](LfHandle h) { return lf().DestroyNTransform(h); }},
        {"vector3array", [] { return lf().CreateLfVector3Array(); },
         [](LfHandle h) { return lf().DestroyLfVector3Array(h); }},
        {"vector2array", [] { return lf().CreateLfVector2Array(); },
         [](LfHandle h) { return lf().DestroyLfVector2Array(h); }},
        {"intarray", [] { return lf().CreateLfIntArray(); }, [](LfHandle h) { return lf().DestroyLfIntArray(h); }},
        {"stream", [] { return lf().CreateFileIOAStream(sceneFile.c_str(), "r"); },
         [](LfHandle h) { return lf().DestroyFileIOAStream(h); }},
    };
}

class StaleHandles : public testing::TestWithParam<HandleKind> {};

TEST_P(StaleHandles, NeverComeBackHoweverOftenASlotIsReused)
{
    // The table hands the slot just freed out again first, so this cycles one slot through
    // more generations than a handle has room for.
    const HandleKind& kind = GetParam();
    LfHandle first = kind.create();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(kind.destroy(first), 1);
    int repeats = 0;
    for (int i = 0; i < 4500; ++i) {
        LfHandle h = kind.create();
        ASSERT_NE(h, 0u) << "after " << i << " reuses";
        if (h == first)
            ++repeats;
        ASSERT_EQ(kind.destroy(h), 1);
    }
    EXPECT_EQ(repeats, 0) << "the first handle was given out again";
    testing::internal::CaptureStderr();
    EXPECT_EQ(kind.destroy(first), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a valid"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Table, StaleHandles, testing::ValuesIn(HandleKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
