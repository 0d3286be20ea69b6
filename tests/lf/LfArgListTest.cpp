/*
 * Tests that TLfArgList turns each ArgValue into the matching AL_Add_* call on the fake renderer
 * service. The calls come in order, between CreateArgList and DestroyArgList, and values of kinds
 * or type names the list does not take are skipped. The table-driven cases use TestValue to stand
 * for array values and record which of their numbers were asked for. Other tests check the
 * interfaces and reference counting of TLfArgList and TobjLfVector3.
 */
#include <gmock/gmock.h>

#include <functional>

#include "LfFixture.h"
#include "lf/LfArgList.h"
#include "lf/LfValue.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A value object with any type name; as an array value it answers its two numbers and
// notes the order in which they were asked for.
class TestValue : public TLfInterfacedObject<ILfArrayValue> {
public:
    TestValue(std::string typeName, std::vector<std::string>* asked = nullptr)
        : typeName_(std::move(typeName)), asked_(asked) {}
    // Answers only ILfValue and IUnknown; the cases show the list still passes such a value as an
    // array when its type name is an array name.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        static constexpr GUID identities[] = {IID_ILfValue, IID_IUnknown};
        return Answer(iid, object, identities);
    }
    std::string GetTypeName() override { return typeName_; }
    uint32_t GetArrayHandle() override {
        if (asked_) asked_->push_back("handle");
        // The handle 77 and the count 3 appear as "3, 77" in the expected array calls: count
        // first, handle second.
        return 77;
    }
    uint32_t GetCount() override {
        if (asked_) asked_->push_back("count");
        return 3;
    }

private:
    std::string typeName_;
    std::vector<std::string>* asked_;
};

LfRef<ILfValue> Value(std::string typeName, std::vector<std::string>* asked = nullptr) {
    return LfRef<ILfValue>(new TestValue(std::move(typeName), asked));
}

struct ArgListCase {
    const char* name;
    std::function<std::vector<ArgValue>()> values;
    // the calls between CreateArgList and DestroyArgList; {L} is the list's handle
    std::vector<std::string> calls;
};

// Each case's calls use {L}, replaced by the real list handle before comparing.
const ArgListCase argListCases[] = {
    {"empty", [] { return std::vector<ArgValue>{}; }, {}},
    {"in array order",
     [] {
         return std::vector<ArgValue>{"position", MakeLfVector3(4.0, -3.5, 4.5), "color",
                                      MakeLfVector3(100.0, 100.0, 100.0)};
     },
     {R"(AL_Add_String({L}, "position"))", "AL_Add_Vector3({L}, [4, -3.5, 4.5])",
      R"(AL_Add_String({L}, "color"))", "AL_Add_Vector3({L}, [100, 100, 100])"}},
    {"numbers",
     [] {
         // 4000000000 wraps to 4000000000 − 2^32 = −294967296; the currency values come out
         // divided by 10000, so 20000 → 2 and 200 → 0.02.
         return std::vector<ArgValue>{-7, uint32_t{4000000000u}, 2.0, 0.5f,
                                      ArgValue::Currency(20000), ArgValue::Currency(200)};
     },
     {"AL_Add_Int({L}, -7)", "AL_Add_Int({L}, -294967296)", "AL_Add_Float({L}, 2)",
      "AL_Add_Float({L}, 0.5)", "AL_Add_Float({L}, 2)", "AL_Add_Float({L}, 0.02)"}},
    {"other kinds skipped",
     [] {
         // Only the plain ints 1, 2 and 3 reach the service; the boolean, wide string, empty, null
         // and SmallInt values are skipped.
         return std::vector<ArgValue>{ArgValue::Boolean(true), 1, ArgValue::WideString(u"wide"),
                                      2, ArgValue(), ArgValue::Null(), ArgValue::SmallInt(5), 3};
     },
     {"AL_Add_Int({L}, 1)", "AL_Add_Int({L}, 2)", "AL_Add_Int({L}, 3)"}},
    {"unknown type names skipped, case included",
     [] {
         // An arg list value, a lower-case "lfvector3", "Texture" and a null pointer are all
         // skipped: type names must match exactly.
         return std::vector<ArgValue>{LfRef<ILfValue>(new TLfArgList), 1, Value("lfvector3"), 2,
                                      Value("Texture"), 3, static_cast<ILfValue*>(nullptr), 4};
     },
     {"AL_Add_Int({L}, 1)", "AL_Add_Int({L}, 2)", "AL_Add_Int({L}, 3)", "AL_Add_Int({L}, 4)"}},
    {"array values pass (count, array)",
     [] {
         return std::vector<ArgValue>{Value("LfVector3Array"), Value("LfVector2Array"),
                                      Value("LfIntArray")};
     },
     {"AL_Add_Vector3Array2({L}, 3, 77)", "AL_Add_Vector2Array2({L}, 3, 77)",
      "AL_Add_IntArray2({L}, 3, 77)"}},
    {"texts", [] { return std::vector<ArgValue>{"", std::string("a b"), "tga-saver"}; },
     {R"(AL_Add_String({L}, ""))", R"(AL_Add_String({L}, "a b"))",
      R"(AL_Add_String({L}, "tga-saver"))"}},
};

using LfArgListTest = LfFixture;

TEST_F(LfArgListTest, ValuesReachTheServiceList) {
    LoadCompleteFake();
    for (const ArgListCase& c : argListCases) {
        SCOPED_TRACE(c.name);
        const std::vector<ArgValue> values = c.values();
        fakelf::ClearCalls();
        uint32_t handle = 0;
        {
            TLfArgList list(values);
            handle = list.Handle;
        }
        std::vector<std::string> expected = {"CreateArgList() = {L}"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        expected.push_back("DestroyArgList({L})");
        EXPECT_THAT(fakelf::Calls(), ElementsAreArray(Expand(expected, "{L}", handle)));
    }
}

TEST_F(LfArgListTest, ArrayValueGivesItsHandleBeforeItsCount) {
    LoadCompleteFake();
    std::vector<std::string> asked;
    TLfArgList list{Value("LfIntArray", &asked)};
    EXPECT_THAT(asked, ElementsAre("handle", "count"));
}

TEST_F(LfArgListTest, IsAnArgListValue) {
    LoadCompleteFake();
    // Raw pointer first; counting starts with the LfRef below.
    auto* list = new TLfArgList;
    const uint32_t handle = list->Handle;
    {
        LfRef<ILfArgList> held(list); // counted references from here on
        EXPECT_EQ(held->GetTypeName(), "LfArgList");
        // A query for an interface the list lacks gives an empty reference.
        EXPECT_FALSE(LfQuery<ILfVector3>(list, IID_ILfVector3));
        EXPECT_TRUE(LfQuery<IUnknown>(list, IID_IUnknown));
        EXPECT_TRUE(LfQuery<ILfValue>(list, IID_ILfValue));
        LfRef<ILfArgList> asList = LfQuery<ILfArgList>(list, IID_ILfArgList);
        ASSERT_TRUE(asList);
        // AddValue on a live list forwards at once: here one AL_Add_Float with the list's handle.
        asList->AddValue(ArgValue(2.5));
        EXPECT_EQ(fakelf::Calls().back(), "AL_Add_Float(" + std::to_string(handle) + ", 2.5)");
    } // the last reference frees it, and its service list with it
    EXPECT_EQ(fakelf::Calls().back(), "DestroyArgList(" + std::to_string(handle) + ")");
}

// A vector that notes its destruction.
class ProbeVector : public TobjLfVector3 {
public:
    explicit ProbeVector(bool* destroyed) : destroyed_(destroyed) {}
    ~ProbeVector() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

TEST(LfVector3Test, ComponentsAndIdentities) {
    LfRef<ILfVector3> v = MakeLfVector3(4.0, -3.5, 4.5);
    EXPECT_EQ(v->GetTypeName(), "LfVector3");
    EXPECT_EQ(v->GetComponent(0), 4.0);
    EXPECT_EQ(v->GetComponent(1), -3.5);
    EXPECT_EQ(v->GetComponent(2), 4.5);
    v->SetComponent(1, 0.25);
    Vector3 triple{};
    v->GetComponents(triple);
    EXPECT_EQ(triple.x, 4.0);
    EXPECT_EQ(triple.y, 0.25);
    EXPECT_EQ(triple.z, 4.5);

    Vector3 zero{1, 1, 1};
    TobjLfVector3 fresh;
    fresh.GetComponents(zero);
    // A fresh vector overwrites all three components with zero.
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0);

    for (const GUID& iid : {IID_ILfVector3, IID_ILfValue, IID_IUnknown}) {
        void* p = nullptr;
        EXPECT_EQ(v->QueryInterface(iid, &p), S_OK);
        // Each successful query returns the same object and adds a reference, which Release
        // balances.
        EXPECT_EQ(p, static_cast<void*>(v.Get()));
        v->Release();
    }
    void* p = &zero;
    // A failed query also nulls the out pointer; p starts non-null to show it.
    EXPECT_EQ(v->QueryInterface(IID_ILfArgList, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

TEST(LfVector3Test, FreesItselfWithTheLastReference) {
    bool destroyed = false;
    auto* vector = new ProbeVector(&destroyed);
    // New objects start with no references; the first LfRef makes it 1 and the two copies below
    // make it 3.
    EXPECT_EQ(vector->RefCount(), 0u);
    {
        ArgValue value{LfRef<ILfVector3>(vector)};
        EXPECT_EQ(vector->RefCount(), 1u);
        {
            std::vector<ArgValue> copies(2, value);
            EXPECT_EQ(vector->RefCount(), 3u);
        }
        EXPECT_EQ(vector->RefCount(), 1u);
        EXPECT_EQ(value.Object(), static_cast<ILfValue*>(vector));
    }
    EXPECT_TRUE(destroyed);

    LfRef<ILfVector3> made = MakeLfVector3(0, 0, 0);
    // AddRef returns the new count: 2 means the caller's reference was the only one.
    EXPECT_EQ(made->AddRef(), 2u); // the caller held the only reference
    EXPECT_EQ(made->Release(), 1u);
}

} // namespace
