// GetRenderIdent against the real renderer service, loaded into the process as the host
// loads it.
#include "PreviewRenderer.h"
#include "Service.h"
#include "TgaReader.h"

#include <gmock/gmock.h>

#include <sstream>

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using corvane_preview::Renderer;

// Loaded once and kept; a failure raises service_loader::LoadError, which fails the test
// that asked.
Renderer& LoadedRenderer() {
    // The static local is built on the first call; if Load throws, the initialisation does not
    // complete, so the next call (the next test) tries the load again instead of reusing a broken
    // object.
    static Renderer renderer = service_loader::Load<Renderer>(LFWRAPPER_PATH);
    return renderer;
}

// Each test gets the service and renderer singletons, a fresh temporary folder that is removed
// with the fixture, and a scene proxy of its own, made in SetUp and destroyed in TearDown.
class RenderIdentTest : public ::testing::Test {
protected:
    Service& s = Service::Get();
    Renderer& r = LoadedRenderer();
    TempFolder folder;
    // Stays 0 until SetUp runs; a proxy of 0 means the renderer could not make one, and SetUp
    // treats that as failure.
    LfHandle proxy = 0;

    void SetUp() override {
        proxy = r.CreateLocalSceneProxy();
        // An ASSERT in SetUp stops the test before its body runs, so no test body works with a 0
        // proxy.
        ASSERT_NE(proxy, 0u);
    }
    void TearDown() override { r.DestroyLocalSceneProxy(proxy); }

    // The host's preview scene around a material, rendered; gives the centre pixel as
    // (red, green, blue).
    std::vector<int> Render(LfIdent material) {
        const std::string path = folder.File("out.tga");
        // The lambda hands the scene builder the material ident to place in the preview scene; the
        // camera ident it returns is what LSP_Render renders from, writing a TGA to path.
        const LfIdent camera =
            lfwrapper::BuildPreviewScene(r, proxy, path.c_str(), [material] { return material; });
        testing::internal::CaptureStdout(); // the renderer's progress line
        // 48 by 48 pixels is enough to read a centre pixel; 1 is the renderer's success result.
        EXPECT_EQ(r.LSP_Render(proxy, camera, 48, 48), 1);
        testing::internal::GetCapturedStdout();
        shared::TgaImage image;
        std::string error;
        // A missing or unreadable output gives an empty vector, so callers check the size before
        // indexing.
        if (!shared::ReadTgaFile(path, image, error)) return {};
        const uint8_t* p = image.At(image.width / 2, image.height / 2);
        // TGA stores each pixel as blue, green, red, so the bytes are reversed to give red, green,
        // blue.
        return {p[2], p[1], p[0]};
    }

    // The proxy's scene in the renderer's text form.
    std::string SceneText() {
        const std::string path = folder.File("scene.txt");
        // The stream is opened for writing, filled by ASCIIServer and destroyed before ReadAll, so
        // the file is complete when it is read.
        const LfHandle stream = r.CreateFileIOAStream(path.c_str(), "w");
        EXPECT_EQ(r.ASCIIServer(proxy, stream), 1);
        r.DestroyFileIOAStream(stream);
        return ReadAll(path);
    }

    // The "color" vector of the first material in the scene text; empty when there is none.
    std::vector<double> MaterialColor() {
        const std::string scene = SceneText();
        std::vector<double> color;
        // Searching from the "plastic" shader keeps a "color" of an earlier block from being
        // taken; when there is no plastic block the search starts at 0.
        const auto material = scene.find("\"plastic\"");
        const auto at = scene.find("\"color\" v", material == std::string::npos ? 0 : material);
        if (at == std::string::npos) return color;
        // at + 9 skips the nine characters of "color" v, which leaves the stream at the first
        // number.
        std::istringstream in(scene.substr(at + 9));
        double component = 0;
        // Reads numbers separated by commas and stops at three values, at a separator that is not
        // a comma, or at text that is not a number.
        for (char comma = ','; comma == ',' && color.size() < 3 && in >> component;
             in >> comma)
            color.push_back(component);
        // Fewer than three components fails the test and prints the whole scene text to show what
        // was found.
        EXPECT_EQ(color.size(), 3u) << scene;
        return color;
    }
};

TEST_F(RenderIdentTest, TheMaterialWithItsAssignedColorRendersInTheScene) {
    const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", kPlasticText).c_str());
    ASSERT_NE(library, 0u);
    // A blue assigned with comma decimal marks, as a host in such a locale sends it.
    ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0,100 0,200 0,900"), 1);
    const LfIdent material = s.GetRenderIdent(library, proxy);
    // The library is closed before the ident is used, so the checks below show the material stays
    // in the proxy's scene after CloseLibrary.
    s.CloseLibrary(library);
    ASSERT_NE(material, 0u);
    EXPECT_THAT(SceneText(), HasSubstr("\"plastic\""));
    EXPECT_THAT(MaterialColor(),
                ElementsAre(DoubleNear(0.0100, 1e-4), DoubleNear(0.0331, 1e-4),
                            DoubleNear(0.7874, 1e-4)));
    const std::vector<int> centre = Render(material);
    ASSERT_EQ(centre.size(), 3u);
    // Blue must exceed red by more than 40 of 255 and must exceed green; when it does not, the
    // message prints the three channels.
    EXPECT_GT(centre[2], centre[0] + 40) << centre[0] << " " << centre[1] << " " << centre[2];
    EXPECT_GT(centre[2], centre[1]);
}

// A file's colors are display colors, as a color picker shows them; the renderer gets them
// linear, through the sRGB transfer function, after clamping into 0 to 1.
TEST_F(RenderIdentTest, ColorsReachTheRendererLinear) {
    // Unlike the Color parameter in kPlasticText, this one has no range line, so the case that
    // uses it checks that clamping also happens without a declared range.
    const std::string plastic = "corvane-material 1\nname: P\nparameter Color\n  type: @vc3\n"
                                "  value: 1 1 1\nrender plastic\n  color: =Color\n";
    // Worked values: 0.5 gives ((0.555 / 1.055)^2.4), about 0.2140; 0.25 gives about 0.0508; 0.04
    // lies on the straight part of the curve, so it is divided by 12.92; 7 and -2 clamp to 1 and
    // 0.
    const struct {
        const char* what;
        std::string text;
        const char* assigned; // nullptr: the file's own value
        double expected[3];
    } cases[] = {
        {"a middle grey", kPlasticText, "0.5 0.5 0.5", {0.2140, 0.2140, 0.2140}},
        {"black, white and the straight part near black", kPlasticText, "0 1 0.04",
         {0, 1, 0.04 / 12.92}},
        {"values out of the range", kPlasticText, "7 -2 0.5", {1, 0, 0.2140}},
        {"numbers too small to represent", kPlasticText, "1e-400 1 -1e-99999", {0, 1, 0}},
        {"out of 0 to 1 with no range declared", plastic, "1.5 -0.5 0.25", {1, 0, 0.0508}},
        {"a literal color of the render block",
         "corvane-material 1\nname: L\nrender plastic\n  color: 0.5 0.25 1\n", nullptr,
         {0.2140, 0.0508, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", c.text).c_str());
        ASSERT_NE(library, 0u);
        if (c.assigned) {
            ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", c.assigned), 1);
        }
        ASSERT_NE(s.GetRenderIdent(library, proxy), 0u);
        s.CloseLibrary(library);
        EXPECT_THAT(MaterialColor(), ElementsAre(DoubleNear(c.expected[0], 1e-4),
                                                 DoubleNear(c.expected[1], 1e-4),
                                                 DoubleNear(c.expected[2], 1e-4)));
        // Each case gets a fresh proxy, because MaterialColor reads the first plastic material in
        // the scene and the previous case's material would still be there; TearDown destroys the
        // last proxy.
        r.DestroyLocalSceneProxy(proxy);
        proxy = r.CreateLocalSceneProxy();
    }
}


TEST_F(RenderIdentTest, AMaterialWithoutColorRefusesTheAssignmentButStillRenders) {
    const std::string text =
        "corvane-material 1\nname: Gold\nrender metal\n  color: 1 0.77 0.34\n  roughness: 0.3\n";
    const CvnLibrary library = s.OpenLibrary(folder.Write("gold.cvmat", text).c_str());
    testing::internal::CaptureStderr();
    // 0 means the assignment was refused; the reason goes to stderr, which is captured so the
    // message can be checked.
    EXPECT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "1.0 1.0 1.0"), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("has no parameter \"Color\""));
    const LfIdent material = s.GetRenderIdent(library, proxy);
    s.CloseLibrary(library);
    ASSERT_NE(material, 0u);
    // This checks only that a pixel could be read back; the metal's colour is not checked.
    EXPECT_EQ(Render(material).size(), 3u);
}

TEST_F(RenderIdentTest, DiffuseMapsAreFoundBesideTheFileAndAMissingOneIsLeftOut) {
    // The map path is relative, and appending it after kPlasticText's last line puts it inside the
    // render block.
    const std::string text = std::string(kPlasticText) + "  diffuse-map: textures/map.tga\n";
    const std::string file = folder.Write("mapped.cvmat", text);
    // A 1 x 1 green TGA as the map.
    const char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, '\xFF', 0};
    // Write creates the textures subfolder before writing the file.
    folder.Write("textures/map.tga", std::string(tga, sizeof tga));
    const CvnLibrary library = s.OpenLibrary(file.c_str());
    ASSERT_NE(s.GetRenderIdent(library, proxy), 0u);
    // The scene names the map by its full path under the temporary folder, which shows the
    // relative path was resolved against the material file's folder.
    EXPECT_THAT(SceneText(), HasSubstr(folder.File("textures/map.tga")));

    std::filesystem::remove(folder.File("textures/map.tga"));
    testing::internal::CaptureStderr();
    // With the map deleted, the same library still gives a material: the map is left out and the
    // missing file is reported on stderr.
    EXPECT_NE(s.GetRenderIdent(library, proxy), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("does not exist"));
    s.CloseLibrary(library);
}

TEST_F(RenderIdentTest, AnUnknownProxyGivesNoMaterial) {
    const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", kPlasticText).c_str());
    testing::internal::CaptureStderr();
    // The XOR gives a handle that differs from the live proxy; it and 0 must both be refused with
    // 0 and a message naming GetRenderIdent.
    EXPECT_EQ(s.GetRenderIdent(library, proxy ^ 0x00FF0000u), 0u);
    EXPECT_EQ(s.GetRenderIdent(library, 0), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("GetRenderIdent"));
    s.CloseLibrary(library);
}

} // namespace
