/*
 * Tests TLfLocalSceneProxy against the fake renderer service by comparing the exact calls it
 * records. Lists built from value spans are created and destroyed around each proxy call, while
 * the list-form overloads use the caller's list and leave it alone. Begin and End calls pass
 * through in any order. Destruction through the TLfSceneProxy base destroys the service proxy
 * exactly once.
 */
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
        // The proxy is the first thing made, so it gets handle 1; the light's temporary list gets
        // 2 and the light 3.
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
        // Every object and list made in sequence takes the next number, ending with the camera at
        // 11.
        EXPECT_EQ(camera, 11u);
    }
    // The fake's helpers give the full expected record, with this material identifier, image file
    // and size.
    std::vector<std::string> expected = fakelf::PreviewSceneLightCalls();
    for (const std::string& line : fakelf::PreviewSceneCallsAfterMaterial(1234, "/tmp/Tavrel.tga", 200, 100))
        expected.push_back(line);
    EXPECT_THAT(fakelf::Calls(), ElementsAreArray(expected));
}

TEST_F(LfLocalSceneProxyTest, ListFormLeavesTheListToTheCaller) {
    LoadCompleteFake();
    TLfLocalSceneProxy proxy;
    const std::string p = std::to_string(proxy.GetHandle());
    // A list the caller owns; the proxy calls below take it by reference.
    auto list = std::make_unique<TLfArgList>(std::initializer_list<ArgValue>{"radius"});
    const std::string l = std::to_string(list->Handle);
    fakelf::ClearCalls();

    const uint32_t sphere = proxy.NewObject("sphere", *list);
    // The list is still alive after NewObject, so the first value is added after the sphere's
    // call.
    list->AddValue(2.0); // still alive
    const uint32_t camera = proxy.NewCamera("pinhole", *list);
    const uint32_t imager = proxy.NewImager("tga-saver", *list);
    const uint32_t light = proxy.NewLight("point", *list);
    // Only this reset destroys the list, once, after all four calls.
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
    // End calls without a matching Begin go to the service unchanged.
    proxy.MaterialEnd();
    proxy.ImagerEnd();
    const uint32_t camera = proxy.NewCamera("pinhole", std::span<const ArgValue>{});
    // The fake numbers in sequence, so the empty temporary list is the handle just before the
    // camera's.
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
    // Held and destroyed through the base class pointer.
    std::unique_ptr<TLfSceneProxy> proxy = std::make_unique<TLfLocalSceneProxy>();
    const std::string created = fakelf::Calls().back();
    const std::string destroy = "DestroyLocalSceneProxy(" + std::to_string(proxy->GetHandle()) + ")";
    EXPECT_EQ(created, "CreateLocalSceneProxy() = " + std::to_string(proxy->GetHandle()));
    proxy.reset();
    const auto calls = fakelf::Calls();
    // The service proxy is destroyed exactly once, and that is the last call.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), destroy), 1);
    EXPECT_EQ(calls.back(), destroy);
}

} // namespace
