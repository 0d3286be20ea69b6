// The binding against the real services of the bundle: the preview scene is built around a
// material that the material library service makes from a sample library file, rendered,
// and the image file it writes is read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "corvane/CVNLibrary.h"
#include "corvane/CorvaneLibrary.h"
#include "lf/LfArgList.h"
#include "lf/LfLocalSceneProxy.h"
#include "lf/LfWrapperLoader.h"
#include "platform/FloatingPoint.h"

#include "support/SavedFloatingPoint.h"

#include "TgaReader.h"

#include <optional>

namespace fs = std::filesystem;

namespace {

class LfRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadCorvaneLibrary(std::string(TAVREL_BIN_DIR) + "/CorvaneLF/");
        ASSERT_TRUE(CorvaneLibraryLoaded());
        savedFloatingPoint_.emplace();
        folder_ = fs::temp_directory_path() / ("lf_render_test_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (folder_.empty()) return;
        // As at program end: the renderer first, then the material library service.
        UnloadLfWrapper();
        UnloadCorvaneLibrary();
        savedFloatingPoint_.reset();
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::optional<SavedFloatingPoint> savedFloatingPoint_;
};

// The pixel at x, y as blue, green, red.
std::vector<unsigned char> Pixel(const shared::TgaImage& image, int x, int y) {
    const uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2]};
}

TEST_F(LfRenderTest, PreviewSceneWritesAReadableImage) {
    LoadLfWrapper(); // by bare name, through this executable's RUNPATH
    ASSERT_EQ(LfWrapperAPILevel, 2);
    const std::string image = (folder_ / "Tavrel.tga").string();
    {
        TLfLocalSceneProxy proxy;
        ASSERT_NE(proxy.GetHandle(), 0u);
        const uint32_t light = proxy.NewLight(
            "point", {"position", MakeLfVector3(4.0, -3.5, 4.5), "color",
                      MakeLfVector3(100.0, 100.0, 100.0)});
        EXPECT_NE(light, 0u);
        proxy.LightOn(light);
        // A red sample material given a blue color, as "RENDER" assigns the color edits.
        uint32_t material = 0;
        {
            TCVNLibrary library(std::string(TAVREL_BIN_DIR) + "/library/red-plastic.cvmat");
            ASSERT_NE(library.Handle(), 0u);
            library.AssignParameterValue("Color", "@vc3", "0.1 0.2 0.9");
            material = library.GetRenderIdent(proxy);
        }
        EXPECT_NE(material, 0u);
        proxy.MaterialBegin(material);
        const uint32_t sphere = proxy.NewObject("sphere", {"radius", 2.0});
        EXPECT_NE(sphere, 0u);
        const uint32_t engine = proxy.NewObject(
            "surface-engine",
            {"surfaces", sphere, "tolerance", 0.02, 0.1, 0.2, "curvature", 0.02});
        EXPECT_NE(engine, 0u);
        proxy.AddObject(engine);
        proxy.MaterialEnd();
        const uint32_t imager = proxy.NewImager("tga-saver", {"file", image});
        EXPECT_NE(imager, 0u);
        proxy.ImagerBegin(imager);
        const uint32_t camera = proxy.NewCamera(
            "pinhole", {"eye", MakeLfVector3(4.0, 0.0, 3.0), "aim", MakeLfVector3(0, 0, 0)});
        EXPECT_NE(camera, 0u);
        proxy.ImagerEnd();
        proxy.Render(camera, 200, 200);
    }

    std::ifstream in(image, std::ios::binary);
    ASSERT_TRUE(in) << image << " was not written";
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    shared::TgaImage read;
    std::string error;
    ASSERT_TRUE(shared::ReadTga(bytes, read, error)) << error;
    ASSERT_EQ(read.width, 200);
    ASSERT_EQ(read.height, 200);

    // The lit sphere fills the middle; the corner shows the background.
    const auto middle = Pixel(read, 100, 100);
    EXPECT_NE(middle, Pixel(read, 0, 0));
    // Pixels are blue, green, red: the assigned blue, not the file's red, in the middle.
    EXPECT_GT(middle[0], middle[2]) << "blue above red in the middle";
    EXPECT_GT(middle[0], middle[1]) << "blue above green in the middle";
}

} // namespace
