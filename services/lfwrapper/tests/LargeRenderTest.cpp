// Large images: the threads a render takes and the bytes they give, a write failing on every
// thread, the progress steps of a long render, and the corners the anti-aliasing samples.
#include "LfApi.h"
#include "SilhouetteError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// The thread counts the thread tests ask for, whatever the machine: one, two, three and more.
const int kThreadCounts[] = {1, 2, 3, 8};

// Renders take exactly this many threads while the object lives (LFWRAPPER_TEST_THREADS,
// which the render also has report what it took on standard error).
class TestThreads {
public:
    explicit TestThreads(int threads)
    {
        const char* saved = std::getenv("LFWRAPPER_TEST_THREADS");
        had_ = saved != nullptr;
        before_ = saved ? saved : "";
        setenv("LFWRAPPER_TEST_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~TestThreads()
    {
        if (had_)
            setenv("LFWRAPPER_TEST_THREADS", before_.c_str(), 1);
        else
            unsetenv("LFWRAPPER_TEST_THREADS");
    }
    TestThreads(const TestThreads&) = delete;
    TestThreads& operator=(const TestThreads&) = delete;

private:
    bool had_;
    std::string before_;
};

// What a render reports on standard error when it took the threads asked for, each with
// strips of its own.
std::string TookThreads(int threads)
{
    const std::string n = std::to_string(threads);
    return "LfWrapper: threads " + n + ", with strips " + n + "\n";
}

// A write that fails partway (here at the file-size limit) ends the render on every thread:
// the render fails, names the reason, and leaves nothing behind.
TEST(Render, AWriteFailingPartwayEndsTheRenderOnEveryThread)
{
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::string folder = TempFolder();
        TestThreads taken(threads);
        PreviewScene scene;
        scene.width = scene.height = 1000;
        scene.file = folder + "/limited.tga";
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 1 << 20; // a third of the image
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int32_t result = RenderPreview(scene);
        std::string errors = testing::internal::GetCapturedStderr();
        std::string console = testing::internal::GetCapturedStdout();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, 0);
        EXPECT_NE(console.find("failed: could not write"), std::string::npos) << console;
        EXPECT_NE(errors.find(TookThreads(threads)), std::string::npos) << errors;
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

} // namespace

namespace {

// Renders a scene text with an imager of the test's own and returns the TGA's bytes; the
// progress line goes to console when given.
std::string RenderText(const std::string& folder, const std::string& name, const std::string& text, int width,
                       int height, std::string* console = nullptr)
{
    std::string scenePath = folder + "/" + name + ".lfs", image = folder + "/" + name + ".tga";
    std::ofstream(scenePath) << text;
    LfHandle proxy = Lf().CreateLocalSceneProxy();
    LfHandle stream = Lf().CreateFileIOAStream(scenePath.c_str(), "r");
    EXPECT_EQ(Lf().ASCIIServer(proxy, stream), 1);
    Lf().DestroyFileIOAStream(stream);
    LfIdent imager = NewWith(Lf().LSP_NewImager, proxy, "tga-saver", {"file", image.c_str()});
    Lf().LSP_ImagerBegin(proxy, imager);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Lf().LSP_Render(proxy, 1, width, height), 1); // the camera is the first element
    std::string line = testing::internal::GetCapturedStdout();
    if (console)
        *console = line;
    Lf().DestroyLocalSceneProxy(proxy);
    return ReadFileBytes(image);
}
std::string RenderText(const std::string& folder, const std::string& name, const std::string& text, int size)
{
    return RenderText(folder, name, text, size, size);
}

const char* const kSphereScene = "lfscene 1\n"
                                 "new camera 1 \"pinhole\" \"eye\" v4,0,3 \"aim\" v0,0,0\n"
                                 "new light 2 \"point\" \"position\" v4,-3.5,4.5 \"color\" v100,100,100\n"
                                 "light-on 2\n"
                                 "new material 3 \"plastic\" \"color\" v0.8,0.2,0.2\n"
                                 "material-begin 3\n"
                                 "new object 4 \"sphere\" \"radius\" f2\n"
                                 "add-object 4\n";

// Large images are shared out among threads in strips of columns, each computing the corners
// its pixels read; the bytes must not depend on how many threads took part. The rows: the
// smooth shading (odd corners taken as means, within spans of corners that the strips cut
// anywhere) and a scene sampling every corner (a second sphere out of sight), at widths that
// end strips and spans at odd columns, more rows high than the rings hold; glass, a layered
// sheen and every extension of the metallic-roughness material at once.
TEST(Render, ThreadsGiveTheSameBytesAsOne)
{
    std::string folder = TempFolder();
    const std::string smooth = kSphereScene;
    const std::string sampled = smooth + "transform-begin 1,0,0,60,0,1,0,0,0,0,1,45,0,0,0,1\nadd-object 4\ntransform-end\n";
    // A green glass ball (rays refracted in and out, absorbed inside) in front of the red one.
    const std::string glass = smooth +
                              "material-end\n"
                              "new light 5 \"environment\"\nlight-on 5\n"
                              "new material 6 \"metallic-roughness\" \"color\" v1,1,1 \"metallic\" f0 \"roughness\" f0.1 "
                              "\"transmission\" f1 \"thickness\" f1 \"ior\" f1.45 \"attenuation-color\" v0.2,0.7,0.3 "
                              "\"attenuation-distance\" f2\n"
                              "material-begin 6\n"
                              "transform-begin 1,0,0,1.5,0,1,0,-0.5,0,0,1,0.8,0,0,0,1\nadd-object 4\ntransform-end\n";
    // A sheen over a red base with specular and a clear coat, smooth; then every extension
    // at once, with a base map whose alpha cuts stripes out and its own transform, and a
    // normal map of the coat's own.
    const std::string map = folder + "/stripes.png", bumps = folder + "/bumps.png";
    ASSERT_EQ(std::system(("convert -size 64x64 xc:'rgba(200,120,60,1)' -fill 'rgba(0,0,0,0)' "
                           "-draw 'rectangle 20,0 40,63' '" + map + "'").c_str()),
              0);
    ASSERT_EQ(std::system(("convert -size 64x64 gradient:'rgb(90,128,240)-rgb(166,128,240)' '" + bumps + "'").c_str()),
              0);
    const std::string layered = "lfscene 1\n"
                                "new camera 1 \"pinhole\" \"eye\" v4,0,3 \"aim\" v0,0,0\n"
                                "new light 2 \"point\" \"position\" v4,-3.5,4.5 \"color\" v100,100,100\n"
                                "light-on 2\n"
                                "new light 5 \"environment\"\nlight-on 5\n"
                                "new material 3 \"metallic-roughness\" \"color\" v0.5,0.05,0.05 \"metallic\" f0 "
                                "\"roughness\" f0.5 \"sheen-color\" v0.6,0.6,0.9 \"sheen-roughness\" f0.3 "
                                "\"specular\" f0.7 \"specular-color\" v1,0.8,0.8 ";
    const std::string sphere = "\nmaterial-begin 3\nnew object 4 \"sphere\" \"radius\" f2\nadd-object 4\n";
    const std::string sheen = layered + sphere;
    const std::string everything = layered + "\"clearcoat\" f1 \"clearcoat-roughness\" f0.05 \"base-map\" \"" + map +
                                   "\" \"alpha-mode\" \"mask\" \"double-sided\" i1 \"base-map-rotation\" f0.3 "
                                   "\"emission\" v0.05,0.02,0 \"transmission\" f0.5 \"thickness\" f1 "
                                   "\"attenuation-color\" v0.5,0.8,0.5 \"attenuation-distance\" f2 "
                                   "\"clearcoat-normal-map\" \"" + bumps + "\" \"clearcoat-normal-map-scale\" v4,4,1" + sphere;
    struct Case {
        const std::string* scene;
        int width, height;
        const char* name;
    };
    for (const Case& c : {Case{&smooth, 700, 300, "smooth"}, Case{&smooth, 1101, 201, "smooth"},
                          Case{&sampled, 1101, 201, "sampled"}, Case{&glass, 1101, 201, "glass"},
                          Case{&sheen, 1101, 201, "sheen"}, Case{&everything, 1101, 201, "every extension"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.name);
        std::vector<std::string> images;
        for (int threads : kThreadCounts) {
            TestThreads taken(threads);
            testing::internal::CaptureStderr();
            images.push_back(RenderText(folder, "threads" + std::to_string(threads), *c.scene, c.width, c.height));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), TookThreads(threads));
        }
        ASSERT_EQ(images[0].size(), 18u + static_cast<size_t>(c.width) * c.height * 3);
        for (size_t i = 1; i < images.size(); ++i)
            EXPECT_TRUE(images[i] == images[0]) << kThreadCounts[i] << " threads against one";
    }
}


// A render that takes long enough shows its share done in rising steps of ten. One thread on
// every corner of 1600x1600 (the sphere's scene with a second one out of sight, which samples
// every corner) takes most of a second on a fast machine; the steps come once a render has
// taken a tenth of a second.
TEST(Render, ALongRenderShowsItsStepsInOrder)
{
    const std::string scene =
        std::string(kSphereScene) + "transform-begin 1,0,0,60,0,1,0,0,0,0,1,45,0,0,0,1\nadd-object 4\ntransform-end\n";
    TestThreads one(1);
    testing::internal::CaptureStderr();
    std::string console;
    RenderText(TempFolder(), "big", scene, 1600, 1600, &console);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), TookThreads(1));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(console, m, std::regex("Rendering 1600x1600 to \"[^\"]*\":(( [1-9]0%)* 100%,)? "
                                                           "done in ([0-9.]+) (ms|s)\n")))
        << console;
    double ms = std::stod(m[3]) * (m[4] == "s" ? 1000 : 1);
    ASSERT_GE(ms, 200) << "too quick for steps: the test needs a longer render";
    ASSERT_TRUE(m[1].matched) << console;
    // Steps of ten, rising.
    std::string steps = m[1].str();
    int last = 0;
    const std::regex step("([0-9]+)%");
    for (std::sregex_iterator it(steps.begin(), steps.end(), step), end; it != end; ++it) {
        int percent = std::stoi((*it)[1]);
        EXPECT_GT(percent, last) << console;
        last = percent;
    }
    EXPECT_EQ(last, 100);
}

// A scene of one sphere of a plain material shades smoothly, and corners between two alike
// are taken as their mean; the same scene with a second sphere out of sight samples every
// corner. The two images must agree within a level.
TEST(Render, CornersTakenAsTheMeanOfTheirNeighboursStayWithinALevel)
{
    std::string folder = TempFolder();
    for (const char* material : {"\"plastic\" \"color\" v1,1,1", "\"metal\" \"color\" v0.9,0.6,0.3",
                                 "\"matte\" \"color\" v0.2,0.8,0.4", "\"plastic\" \"color\" v0.8,0.2,0.2 \"roughness\" f0.05"}) {
        SCOPED_TRACE(material);
        std::string scene = std::string("lfscene 1\n"
                                        "new camera 1 \"pinhole\" \"eye\" v4,0,3 \"aim\" v0,0,0\n"
                                        "new light 2 \"point\" \"position\" v4,-3.5,4.5 \"color\" v100,100,100\n"
                                        "light-on 2\n"
                                        "new material 3 ") + material + "\n"
                                        "material-begin 3\n"
                                        "new object 4 \"sphere\" \"radius\" f2\n"
                                        "add-object 4\n";
        // Far behind the eye, out of the light's way: seen by no ray, shadowing nothing.
        std::string second = scene + "transform-begin 1,0,0,60,0,1,0,0,0,0,1,45,0,0,0,1\nadd-object 4\ntransform-end\n";
        for (int size : {200, 480}) {
            std::string smooth = RenderText(folder, "smooth", scene, size), sampled = RenderText(folder, "sampled", second, size);
            ASSERT_EQ(smooth.size(), sampled.size());
            int worst = 0, differing = 0;
            for (size_t i = 18; i < smooth.size(); ++i) {
                int d = std::abs(static_cast<uint8_t>(smooth[i]) - static_cast<uint8_t>(sampled[i]));
                worst = std::max(worst, d);
                differing += d > 0;
            }
            EXPECT_LE(worst, 1) << size;
            EXPECT_LT(differing, size * size * 3 / 50) << size;
        }
    }
}

} // namespace

namespace {

// Parts smaller than a pixel that no pixel corner sees: a thin strip of mesh lying between
// two rows of corners, and a small sphere inside one pixel. The camera looks down on the
// plane z = 0, where a pixel is 10 / 64 units wide.
TEST(Render, PartsBetweenThePixelCornersAreFound)
{
    std::string folder = TempFolder();
    auto rowY = [](double row) { return 5 - row * 10.0 / 64; };
    auto number = [](double v) { return std::to_string(v); };
    // The strip covers rows 30.3 to 30.6 of the image from column 8 to 56.
    std::string y0 = number(rowY(30.6)), y1 = number(rowY(30.3));
    std::string scene = "lfscene 1\n"
                        "new camera 1 \"pinhole\" \"eye\" v0,0,10 \"aim\" v0,0,0 \"up\" v0,1,0 \"fov\" f53.13010235415598\n"
                        "new light 2 \"point\" \"position\" v0,0,10 \"color\" v100,100,100\n"
                        "light-on 2\n"
                        "new object 3 \"mesh\" \"points\" V3:-3.75," + y0 + ",0,3.75," + y0 + ",0,3.75," + y1 + ",0,-3.75," + y1 +
                        ",0 \"triangles\" I:0,1,2,0,2,3\n"
                        "add-object 3\n"
                        "new object 4 \"sphere\" \"radius\" f0.05\n"
                        "transform-begin 1,0,0," + number(-5 + 10.5 * 10 / 64) + ",0,1,0," + number(rowY(10.5)) +
                        ",0,0,1,0,0,0,0,1\n"
                        "add-object 4\n"
                        "transform-end\n";
    silhouette::Image image;
    {
        std::string bytes = RenderText(folder, "small", scene, 64);
        std::ofstream(folder + "/small-copy.tga", std::ios::binary) << bytes;
        image = silhouette::ReadTga(folder + "/small-copy.tga");
    }
    ASSERT_EQ(image.width, 64);
    int lit = 0;
    for (int x = 10; x < 54; ++x)
        lit += image.At(x, 30)[1] > 40 ? 1 : 0;
    EXPECT_EQ(lit, 44) << "the strip's pixels";
    EXPECT_EQ(image.At(32, 28)[1], 0);
    EXPECT_EQ(image.At(32, 32)[1], 0);
    EXPECT_GT(image.At(10, 10)[1], 30) << "the small sphere's pixel";
    EXPECT_EQ(image.At(12, 10)[1], 0);
}

} // namespace
