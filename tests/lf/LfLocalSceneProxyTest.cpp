#include <gmock/gmock.h>

#include <algorithm>
#include <memory>

#include "LfFixture.h"
#include "lf/LfLocalSceneProxy.h"

namespace {

using ::testing::ElementsAreArray;

using LfLocalSceneProxyTest = LfFixture;

// A freshly loaded fake numbers everything it makes from 1, so the whole record is known.
TEST_F(LfLocalSceneProxyTest, PreviewSceneReachesTheServiceInOrder) {
    LoadCompleteFake();
    {
        TLfLocalSceneProxy proxy;
        ASSERT_EQ(proxy.GetHandle(), 1u);
        const uint32_t light = proxy.NewLight(
            "point", {"position", MakeLfVector3(4.0, -3.5, 4.5), "color",
                      MakeLfVector3(100.0, 100.0, 100.0)});
        EXPECT_EQ(light, 3u);
        EXPECT_EQ(fakelf::Calls().back(), "DestroyArgList(2)")
            << "the temporary list is gone when the identifier comes back";
        proxy.LightOn(light);
        proxy.MaterialBegin(1234);
        const uint32_t sphere = proxy.NewObject("sphere", {"radius", 2.0});
        const uint32_t engine = proxy.NewObject(
            "surface-engine",
            {"surfaces", sphere, "tolerance", 0.02, 0.1, 0.2, "curvature", 0.02});
        proxy.AddObject(engine);
        proxy.MaterialEnd();
        const uint32_t imager = proxy.NewImager("tga-saver", {"file", "/tmp/Tavrel.tga"});
        proxy.ImagerBegin(imager);
        const uint32_t camera = proxy.NewCamera(
            "pinhole", {"eye", MakeLfVector3(4.0, 0.0, 3.0), "aim", MakeLfVector3(0, 0, 0)});
        proxy.ImagerEnd();
        proxy.Render(camera, 200, 100);
        EXPECT_EQ(camera, 11u);
    }
    EXPECT_THAT(fakelf::Calls(),
                ElementsAreArray({
                    "CreateLocalSceneProxy() = 1",
                    "CreateArgList() = 2",
                    R"(AL_Add_String(2, "position"))",
                    "AL_Add_Vector3(2, [4, -3.5, 4.5])",
                    R"(AL_Add_String(2, "color"))",
                    "AL_Add_Vector3(2, [100, 100, 100])",
                    R"(LSP_NewLight(1, "point", 2) = 3)",
                    "DestroyArgList(2)",
                    "LSP_LightOn(1, 3)",
                    "LSP_MaterialBegin(1, 1234)",
                    "CreateArgList() = 4",
                    R"(AL_Add_String(4, "radius"))",
                    "AL_Add_Float(4, 2)",
                    R"(LSP_NewObject(1, "sphere", 4) = 5)",
                    "DestroyArgList(4)",
                    "CreateArgList() = 6",
                    R"(AL_Add_String(6, "surfaces"))",
                    "AL_Add_Int(6, 5)",
                    R"(AL_Add_String(6, "tolerance"))",
                    "AL_Add_Float(6, 0.02)",
                    "AL_Add_Float(6, 0.1)",
                    "AL_Add_Float(6, 0.2)",
                    R"(AL_Add_String(6, "curvature"))",
                    "AL_Add_Float(6, 0.02)",
                    R"(LSP_NewObject(1, "surface-engine", 6) = 7)",
                    "DestroyArgList(6)",
                    "LSP_AddObject(1, 7)",
                    "LSP_MaterialEnd(1)",
                    "CreateArgList() = 8",
                    R"(AL_Add_String(8, "file"))",
                    R"(AL_Add_String(8, "/tmp/Tavrel.tga"))",
                    R"(LSP_NewImager(1, "tga-saver", 8) = 9)",
                    "DestroyArgList(8)",
                    "LSP_ImagerBegin(1, 9)",
                    "CreateArgList() = 10",
                    R"(AL_Add_String(10, "eye"))",
                    "AL_Add_Vector3(10, [4, 0, 3])",
                    R"(AL_Add_String(10, "aim"))",
                    "AL_Add_Vector3(10, [0, 0, 0])",
                    R"(LSP_NewCamera(1, "pinhole", 10) = 11)",
                    "DestroyArgList(10)",
                    "LSP_ImagerEnd(1)",
                    "LSP_Render(1, 11, 200, 100)",
                    "DestroyLocalSceneProxy(1)",
                }));
}

TEST_F(LfLocalSceneProxyTest, ListFormLeavesTheListToTheCaller) {
    LoadCompleteFake();
    TLfLocalSceneProxy proxy;
    const std::string p = std::to_string(proxy.GetHandle());
    auto list = std::make_unique<TLfArgList>(std::initializer_list<ArgValue>{"radius"});
    const std::string l = std::to_string(list->Handle);
    fakelf::ClearCalls();

    const uint32_t sphere = proxy.NewObject("sphere", *list);
    list->AddValue(2.0); // still alive
    const uint32_t camera = proxy.NewCamera("pinhole", *list);
    const uint32_t imager = proxy.NewImager("tga-saver", *list);
    const uint32_t light = proxy.NewLight("point", *list);
    list.reset();
    EXPECT_THAT(fakelf::Calls(),
                ElementsAreArray({
                    "LSP_NewObject(" + p + ", \"sphere\", " + l + ") = " + std::to_string(sphere),
                    "AL_Add_Float(" + l + ", 2)",
                    "LSP_NewCamera(" + p + ", \"pinhole\", " + l + ") = " + std::to_string(camera),
                    "LSP_NewImager(" + p + ", \"tga-saver\", " + l + ") = " +
                        std::to_string(imager),
                    "LSP_NewLight(" + p + ", \"point\", " + l + ") = " + std::to_string(light),
                    "DestroyArgList(" + l + ")",
                }));
}

TEST_F(LfLocalSceneProxyTest, OutOfOrderCallsAndEmptyArraysPassUnchanged) {
    LoadCompleteFake();
    TLfLocalSceneProxy proxy;
    const std::string p = std::to_string(proxy.GetHandle());
    fakelf::ClearCalls();
    proxy.MaterialEnd();
    proxy.ImagerEnd();
    const uint32_t camera = proxy.NewCamera("pinhole", std::span<const ArgValue>{});
    const std::string l = std::to_string(camera - 1);
    EXPECT_THAT(fakelf::Calls(),
                ElementsAreArray({"LSP_MaterialEnd(" + p + ")", "LSP_ImagerEnd(" + p + ")",
                                  "CreateArgList() = " + l,
                                  "LSP_NewCamera(" + p + ", \"pinhole\", " + l + ") = " +
                                      std::to_string(camera),
                                  "DestroyArgList(" + l + ")"}));
}

TEST_F(LfLocalSceneProxyTest, DestroyedOnceThroughTheSharedBase) {
    LoadCompleteFake();
    std::unique_ptr<TLfSceneProxy> proxy = std::make_unique<TLfLocalSceneProxy>();
    const std::string created = fakelf::Calls().back();
    const std::string destroy = "DestroyLocalSceneProxy(" + std::to_string(proxy->GetHandle()) + ")";
    EXPECT_EQ(created, "CreateLocalSceneProxy() = " + std::to_string(proxy->GetHandle()));
    proxy.reset();
    const auto calls = fakelf::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), destroy), 1);
    EXPECT_EQ(calls.back(), destroy);
}

} // namespace
