// The preview scene and the image it gives, read back by ImageMagick.
#include "LfApi.h"
#include "SilhouetteError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// Where the preview camera sees the sphere: centred, radius tan(asin(2/5)) / tan(55/2 deg)
// of half the image.
constexpr double kCentre = 100.0;
const double kRadius = 100.0 * std::tan(std::asin(2.0 / 5.0)) / std::tan(55.0 / 2 * 3.14159265358979 / 180);

std::string Identify(const std::string& path)
{
    std::string out = TempFolder() + "/identify.txt";
    std::system(("identify -format '%m %w %h' '" + path + "' > '" + out + "' 2>&1").c_str());
    return ReadFileBytes(out);
}

double Distance(int x, int y)
{
    return std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
}

class PreviewTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PreviewScene scene;
        scene.file = TempFolder() + "/Tavrel.tga";
        testing::internal::CaptureStdout();
        result_ = RenderPreview(scene);
        console_ = testing::internal::GetCapturedStdout();
        file_ = scene.file;
        picture_ = ReadPicture(file_);
    }
    static inline int32_t result_;
    static inline std::string file_, console_;
    static inline Picture picture_;
};

TEST_F(PreviewTest, WritesA200By200TgaThatAReaderReads)
{
    ASSERT_EQ(result_, 1);
    // Nothing but the image is left in the folder.
    std::string folder = file_.substr(0, file_.rfind('/'));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Tavrel.tga"});
    EXPECT_EQ(Identify(file_), "TGA 200 200");
    ASSERT_EQ(picture_.width, 200);
    ASSERT_EQ(picture_.height, 200);
}

TEST_F(PreviewTest, PrintsAProgressLineEndingWithTheTime)
{
    std::regex line("Rendering 200x200 to \"[^\"]*Tavrel.tga\":(( [1-9]0%)+ 100%,)? done in ([0-9.]+) (ms|s)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(console_, m, line)) << console_;
    // Steps come only once a tenth of a second has passed: a quicker render shows none.
    double ms = std::stod(m[3]) * (m[4] == "s" ? 1000 : 1);
    if (ms < 100) {
        EXPECT_FALSE(m[1].matched) << console_;
    }
}

TEST_F(PreviewTest, SphereSitsWhereTheCameraSaysAndNothingOutsideIsLit)
{
    ASSERT_EQ(picture_.width, 200);
    int outsideLit = 0, insideBlack = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = picture_.At(x, y);
            bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            double d = Distance(x, y);
            if (d > kRadius + 1.0 && !black)
                ++outsideLit;
            if (d < kRadius - 1.0 && black)
                ++insideBlack;
        }
    EXPECT_EQ(outsideLit, 0);
    EXPECT_EQ(insideBlack, 0); // the ambient fill keeps even the far side visible
}

TEST_F(PreviewTest, SideTowardTheLightIsBrighterAndTheImageIsUpright)
{
    ASSERT_EQ(picture_.width, 200);
    // The light is up and to the left of the camera (toward -y, which the camera shows on
    // the left, and above it): a reader that turned the image upside down would see the
    // bright side at the bottom.
    double top = 0, bottom = 0, left = 0, right = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            if (Distance(x, y) > kRadius - 2)
                continue;
            double l = picture_.Luma(x, y);
            (y < 100 ? top : bottom) += l;
            (x < 100 ? left : right) += l;
        }
    EXPECT_GT(top, bottom * 1.1);
    EXPECT_GT(left, right * 1.1);
    // The brightest pixel, the highlight, lies in the upper left quarter.
    int bx = 0, by = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (picture_.Luma(x, y) > picture_.Luma(bx, by))
                bx = x, by = y;
    EXPECT_LT(bx, 100);
    EXPECT_LT(by, 100);
}

TEST_F(PreviewTest, IsWellExposedWithoutALargeClippedArea)
{
    ASSERT_EQ(picture_.width, 200);
    int pixels = 0, clipped = 0;
    double sum = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            if (Distance(x, y) > kRadius - 1)
                continue;
            ++pixels;
            const uint8_t* p = picture_.At(x, y);
            if (p[0] == 255 || p[1] == 255 || p[2] == 255)
                ++clipped;
            sum += picture_.Luma(x, y);
        }
    EXPECT_LT(clipped, pixels / 50) << clipped << " of " << pixels << " pixels clipped";
    EXPECT_GT(sum / pixels, 90);
    EXPECT_LT(sum / pixels, 210);
}

TEST_F(PreviewTest, SilhouetteMatchesA64SampleReference)
{
    ASSERT_EQ(picture_.width, 200);
    // The same scene at eight times the size, each 8x8 block averaged in linear light, is
    // what a pixel crossed by the outline should show; every such pixel counts, those the
    // outline only bulges into between their corners too.
    PreviewScene fine;
    fine.width = fine.height = 1600;
    fine.file = TempFolder() + "/fine.tga";
    testing::internal::CaptureStdout();
    ASSERT_EQ(RenderPreview(fine), 1);
    testing::internal::GetCapturedStdout();
    silhouette::Figures f = silhouette::Compare(silhouette::ReadTga(file_), silhouette::ReadTga(fine.file), 8,
                                                kCentre, kCentre, kRadius);
    ASSERT_GT(f.pixels, 600);
    std::string figures = "mean " + std::to_string(f.mean) + ", 95th percentile " + std::to_string(f.p95) +
                          ", max " + std::to_string(f.max) + ", over 16: " + std::to_string(f.over16);
    EXPECT_LE(f.mean, 2.0) << figures;
    EXPECT_LE(f.p95, 8) << figures;
    EXPECT_LE(f.max, 16) << figures;
    EXPECT_EQ(f.over16, 0) << figures;
}

TEST(Render, SameSceneGivesTheSameBytes)
{
    std::string folder = TempFolder();
    PreviewScene a, b;
    a.file = folder + "/a.tga";
    b.file = folder + "/b.tga";
    a.width = b.width = 64;
    a.height = b.height = 48;
    testing::internal::CaptureStdout();
    ASSERT_EQ(RenderPreview(a), 1);
    ASSERT_EQ(RenderPreview(b), 1);
    testing::internal::GetCapturedStdout();
    std::string bytes = ReadFileBytes(a.file);
    EXPECT_EQ(bytes.size(), 18u + 64 * 48 * 3);
    EXPECT_TRUE(bytes == ReadFileBytes(b.file));
    // Width first, height second, and the picture is not distorted: the sphere stays round.
    Picture p = ReadPicture(a.file);
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 48);
    // The background is black: the sphere's bounds are those of the pixels that are not.
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.Luma(x, y) > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR(right - left, bottom - top, 1);
}

// Average color of the sphere's middle, away from the highlight and the edges.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb MiddleColor(const Picture& p)
{
    Rgb c;
    int n = 0;
    for (int y = 110; y < 140; ++y)
        for (int x = 110; x < 140; ++x) {
            c.r += p.At(x, y)[0];
            c.g += p.At(x, y)[1];
            c.b += p.At(x, y)[2];
            ++n;
        }
    c.r /= n;
    c.g /= n;
    c.b /= n;
    return c;
}

TEST(Render, MaterialColorScalesTheChannels)
{
    struct Case {
        const char* type;
        V3 color;
    };
    std::string folder = TempFolder();
    for (const Case& c : {Case{"plastic", {0.8, 0.4, 0.1}}, Case{"matte", {0.8, 0.4, 0.1}},
                          Case{"metal", {0.8, 0.4, 0.1}}}) {
        SCOPED_TRACE(c.type);
        PreviewScene scene;
        scene.materialType = c.type;
        scene.materialArgs = {"color", c.color};
        scene.file = folder + "/" + c.type + ".tga";
        testing::internal::CaptureStdout();
        ASSERT_EQ(RenderPreview(scene), 1);
        testing::internal::GetCapturedStdout();
        Picture p = ReadPicture(scene.file);
        ASSERT_EQ(p.width, 200);
        Rgb m = MiddleColor(p);
        EXPECT_GT(m.r, m.g + 10);
        EXPECT_GT(m.g, m.b + 10);
    }
    // Half the reflectance gives a darker sphere; the background stays black.
    PreviewScene bright, dark;
    bright.materialType = dark.materialType = "matte";
    bright.materialArgs = {"color", V3{0.8, 0.8, 0.8}};
    dark.materialArgs = {"color", V3{0.4, 0.4, 0.4}};
    bright.file = folder + "/bright.tga";
    dark.file = folder + "/dark.tga";
    testing::internal::CaptureStdout();
    ASSERT_EQ(RenderPreview(bright), 1);
    ASSERT_EQ(RenderPreview(dark), 1);
    testing::internal::GetCapturedStdout();
    Rgb b = MiddleColor(ReadPicture(bright.file)), d = MiddleColor(ReadPicture(dark.file));
    EXPECT_GT(b.g, d.g + 20);
    EXPECT_NEAR(b.r, b.b, 1);
}

TEST(Render, DiffuseMapWrapsAroundTheSphere)
{
    std::string folder = TempFolder();
    // Left half blue, right half red. Longitude runs from -x through +y, so the half of
    // the map before its middle faces -y, which the camera shows on the left.
    std::string png = folder + "/map.png";
    ASSERT_EQ(std::system(("convert -size 64x32 xc:red -fill blue -draw 'rectangle 0,0 31,31' '" + png + "'").c_str()), 0);
    std::string tga = folder + "/map.tga";
    ASSERT_EQ(std::system(("convert '" + png + "' '" + tga + "'").c_str()), 0);
    for (const std::string& map : {png, tga}) {
        SCOPED_TRACE(map);
        PreviewScene scene;
        scene.materialType = "matte";
        scene.materialArgs = {"color", V3{1, 1, 1}, "diffuse-map", map.c_str()};
        scene.file = folder + "/mapped.tga";
        testing::internal::CaptureStdout();
        ASSERT_EQ(RenderPreview(scene), 1);
        testing::internal::GetCapturedStdout();
        Picture p = ReadPicture(scene.file);
        ASSERT_EQ(p.width, 200);
        const uint8_t* left = p.At(70, 100);
        const uint8_t* right = p.At(130, 100);
        EXPECT_GT(left[2], left[0] + 50);
        EXPECT_GT(right[0], right[2] + 50);
    }
}

// Pixels inside the sphere that a map's thin lines cross take more samples than their
// corners, in stages; they should still show what a four times finer render averages to.
TEST(Render, MapDetailMatchesAFinerRender)
{
    std::string folder = TempFolder();
    std::string png = folder + "/grid.png";
    ASSERT_EQ(std::system(("convert -size 128x64 xc:white -fill black -draw 'rectangle 0,0 127,0' "
                           "-draw 'rectangle 0,16 127,16' -draw 'rectangle 0,32 127,32' -draw 'rectangle 0,48 127,48' "
                           "-draw 'rectangle 0,0 0,63' -draw 'rectangle 32,0 32,63' -draw 'rectangle 64,0 64,63' "
                           "-draw 'rectangle 96,0 96,63' '" + png + "'").c_str()),
              0);
    auto render = [&](int size) {
        PreviewScene scene;
        scene.width = scene.height = size;
        scene.materialType = "matte";
        scene.materialArgs = {"color", V3{1, 1, 1}, "diffuse-map", png.c_str()};
        scene.file = folder + "/grid" + std::to_string(size) + ".tga";
        testing::internal::CaptureStdout();
        EXPECT_EQ(RenderPreview(scene), 1);
        testing::internal::GetCapturedStdout();
        return ReadPicture(scene.file);
    };
    Picture small = render(200), big = render(800);
    ASSERT_EQ(small.width, 200);
    ASSERT_EQ(big.width, 800);
    double error = 0, worst = 0;
    int count = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            if (Distance(x, y) > kRadius - 2)
                continue;
            double sum = 0, low = 255, high = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    double level = big.At(4 * x + i, 4 * y + j)[1];
                    low = std::min(low, level);
                    high = std::max(high, level);
                    sum += silhouette::ToLinear(level);
                }
            if (high - low < 40)
                continue; // no line crosses this pixel
            double diff = std::fabs(silhouette::ToLevel(sum / 16) - small.At(x, y)[1]);
            error += diff;
            worst = std::max(worst, diff);
            ++count;
        }
    ASSERT_GT(count, 500);
    // Within about 2 levels on average (16 samples everywhere give 1.8).
    EXPECT_LT(error / count, 4.0) << "mean " << error / count << ", worst " << worst << " over " << count;
}

// Decoded maps are kept between scenes; a file changed or removed since must not be served
// from what was kept.
TEST(Render, DiffuseMapChangedOnDiskIsReadAgain)
{
    std::string folder = TempFolder();
    std::string map = folder + "/changing.png";
    auto centre = [&](const char* color) {
        // Same size and format each time; the modification time moves on by a second, as
        // an edit between two renders would.
        auto before = std::filesystem::exists(map) ? std::filesystem::last_write_time(map)
                                                   : std::filesystem::file_time_type{};
        EXPECT_EQ(std::system(("convert -size 32x32 xc:" + std::string(color) + " '" + map + "'").c_str()), 0);
        if (before != std::filesystem::file_time_type{})
            std::filesystem::last_write_time(map, before + std::chrono::seconds(1));
        PreviewScene scene;
        scene.materialType = "matte";
        scene.materialArgs = {"color", V3{1, 1, 1}, "diffuse-map", map.c_str()};
        scene.file = folder + "/changing.tga";
        testing::internal::CaptureStdout();
        EXPECT_EQ(RenderPreview(scene), 1);
        testing::internal::GetCapturedStdout();
        Picture p = ReadPicture(scene.file);
        return p.width == 200 ? std::vector<uint8_t>(p.At(100, 100), p.At(100, 100) + 3) : std::vector<uint8_t>(3);
    };
    std::vector<uint8_t> red = centre("red");
    EXPECT_GT(red[0], red[2] + 50);
    std::vector<uint8_t> blue = centre("blue");
    EXPECT_GT(blue[2], blue[0] + 50);

    std::filesystem::remove(map);
    LfHandle proxy = Lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(NewWith(Lf().LSP_NewMaterial, proxy, "matte", {"color", V3{1, 1, 1}, "diffuse-map", map.c_str()}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read the image"), std::string::npos) << err;
    Lf().DestroyLocalSceneProxy(proxy);
}

} // namespace
