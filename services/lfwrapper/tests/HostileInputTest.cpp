// Input an attacker or a careless caller could give: numbers far beyond any scene's scale,
// texture files that lie about their size, handles kept for a very long time.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Each call below reaches the API through this accessor to the table that Lf() returns.
const LfApi& lf() { return Lf(); }

// ---- Numbers: huge ones are refused where they enter; the tracer stays total -----------------

// The preview scene, its pieces added by the case under test.
struct NumberScene {
    // The destructor destroys this proxy, so each case gets its own scene and nothing carries over
    // between cases.
    LfHandle proxy = lf().CreateLocalSceneProxy();
    // Render reads this path each time it builds its imager, so a case may point it elsewhere
    // between renders, as the written-files test does.
    std::string file = TempFolder() + "/out.tga";
    // Stays 0 until Render creates its camera.
    LfIdent camera = 0;

    // A sphere (radius 2 at the origin) with the material made from args, lit by the
    // preview's light unless the case brings its own.
    void AddSphere(std::vector<Arg> materialArgs = {"color", V3{1, 1, 1}})
    {
        // The material must be created before its block opens: objects added between MaterialBegin
        // and MaterialEnd take it, and a material refused here leaves that block without one.
        LfIdent material = NewWith(lf().LSP_NewMaterial, proxy, "plastic", materialArgs);
        lf().LSP_MaterialBegin(proxy, material);
        LfIdent sphere = NewWith(lf().LSP_NewObject, proxy, "sphere", {"radius", 2.0});
        lf().LSP_AddObject(proxy, sphere);
        lf().LSP_MaterialEnd(proxy);
    }
    // The default light sits up and to the side of the sphere, so part of the sphere is lit from
    // the camera's view.
    void AddLight(std::vector<Arg> args = {"position", V3{4, -3.5, 4.5}, "color", V3{100, 100, 100}})
    {
        lf().LSP_LightOn(proxy, NewWith(lf().LSP_NewLight, proxy, "point", args));
    }
    int32_t Render()
    {
        // The camera is created inside the imager's block, so rendering through it writes a 24x24
        // TGA to file; LSP_Render's result is 1 for a rendered scene and 0 for one it will not
        // render, as the cases expect.
        LfIdent imager = NewWith(lf().LSP_NewImager, proxy, "tga-saver", {"file", file.c_str()});
        lf().LSP_ImagerBegin(proxy, imager);
        camera = NewWith(lf().LSP_NewCamera, proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
        lf().LSP_ImagerEnd(proxy);
        return lf().LSP_Render(proxy, camera, 24, 24);
    }
    ~NumberScene() { lf().DestroyLocalSceneProxy(proxy); }
};

// One table row: a scene with a single out-of-range number, and the text the refusal must print on
// stderr.
struct HugeNumber {
    const char* name;
    std::function<void(NumberScene&)> build; // the scene, with one number far too large
    // A substring of the expected stderr, not the whole message.
    const char* message;
    // A refused material leaves its block naming no material, and such a scene is not rendered.
    bool renders = true;
};
// Lets the test framework print a case by its name rather than by its bytes.
void PrintTo(const HugeNumber& c, std::ostream* os) { *os << c.name; }

// Builds a uniform scaling of factor on all three axes, then hands it to set if one is given. The
// caller owns the result and destroys it.
LfHandle Transform(void (*set)(LfHandle), double factor)
{
    LfHandle t = lf().CreateTransform();
    double f[3] = {factor, factor, factor};
    lf().TRS_Scaling(t, f);
    if (set)
        set(t);
    return t;
}

std::vector<HugeNumber> HugeNumberCases()
{
    // Builds a case where the light carries the huge number: the default sphere, then a light with
    // the given position and colour.
    auto light = [](V3 position, V3 color) {
        return [=](NumberScene& s) {
            s.AddSphere();
            s.AddLight({"position", position, "color", color});
        };
    };
    // Builds a case where the material carries the huge number: the default light, then a sphere
    // with the given material arguments.
    auto material = [](std::vector<Arg> args) {
        return [=](NumberScene& s) {
            s.AddLight();
            s.AddSphere(args);
        };
    };
    // The bound is 1e12, so each value in the table below is more than 140 orders of magnitude
    // past it.
    const char* tooLarge = "larger than the 1e12 a number may be";
    return {
        {"light_color_1e155", light({4, -3.5, 4.5}, {1e155, 1e155, 1e155}), tooLarge},
        {"light_color_1e300", light({4, -3.5, 4.5}, {1, 1e300, 1}), tooLarge},
        {"material_color_1e155", material({"color", V3{1e155, 1, 1}}), tooLarge, false},
        {"pattern_color_1e200", [](NumberScene& s) {
             s.AddLight();
             // The checker is passed to the material by its identifier, cast to int32_t to fit the
             // argument list's integer type.
             LfIdent checker = NewWith(lf().LSP_NewPattern, s.proxy, "checker", {"color1", V3{1e200, 1e200, 1e200}});
             s.AddSphere({"color", V3{1, 1, 1}, "pattern", static_cast<int32_t>(checker)});
         }, tooLarge, false},
        {"ambient_1e200", [](NumberScene& s) {
             s.AddLight();
             s.AddSphere();
             // Radiosity settings travel in an argument list that is destroyed right after the
             // call that reads it.
             LfHandle l = MakeList({"ambient", V3{1e200, 1e200, 1e200}});
             lf().LSP_Radiosity(s.proxy, l);
             lf().DestroyArgList(l);
         }, tooLarge},
        {"absorption_1e300", [](NumberScene& s) {
             s.AddLight();
             // Objects added between InteriorBegin and InteriorEnd get this medium as their
             // inside.
             LfIdent medium = NewWith(lf().LSP_NewInterior, s.proxy, "medium", {"absorption", V3{1e300, 0, 0}});
             lf().LSP_InteriorBegin(s.proxy, medium);
             s.AddSphere();
             lf().LSP_InteriorEnd(s.proxy);
         }, tooLarge},
        {"tolerance_1e300", [](NumberScene& s) {
             s.AddLight();
             // This sphere is never added on its own. The surface-engine names it by identifier,
             // and only the engine is added.
             LfIdent sphere = NewWith(lf().LSP_NewObject, s.proxy, "sphere", {"radius", 2.0});
             lf().LSP_AddObject(s.proxy, NewWith(lf().LSP_NewObject, s.proxy, "surface-engine",
                                                 {"surfaces", static_cast<int32_t>(sphere), "tolerance", V3{1e300, 0, 0}}));
         }, tooLarge},
        {"mesh_uvs_1e300_under_a_checker", [](NumberScene& s) {
             s.AddLight();
             LfHandle points = lf().CreateLfVector3Array(), uvs = lf().CreateLfVector2Array(),
                      tris = lf().CreateLfIntArray();
             // The three points lie in the x = 0 plane facing the camera. The uvs reach ±1e300,
             // while the checker's scale of 1e6 stays within the bound.
             double p[9] = {0, -2, -2, 0, 2, -2, 0, 0, 2}, t[6] = {-1e300, 1e300, 1e300, -1e300, 1e300, 1e300};
             int32_t idx[3] = {0, 1, 2};
             lf().V3A_CopyFromOstrelArray(points, p, 3);
             lf().V2A_CopyFromOstrelArray(uvs, t, 3);
             lf().VIA_CopyFromOstrelArray(tris, idx, 3);
             // MakeList starts the list with the key "points"; each typed AL_Add call after it
             // appends either a value or the next key, so keys and values alternate.
             LfHandle list = MakeList({"points"});
             lf().AL_Add_Vector3Array(list, points);
             lf().AL_Add_String(list, "triangles");
             lf().AL_Add_IntArray(list, tris);
             lf().AL_Add_String(list, "uvs");
             lf().AL_Add_Vector2Array(list, uvs);
             // The argument list and the three arrays are destroyed once the mesh exists, and the
             // mesh is used afterwards.
             LfIdent mesh = lf().LSP_NewObject(s.proxy, "mesh", list);
             lf().DestroyArgList(list);
             lf().DestroyLfVector3Array(points);
             lf().DestroyLfVector2Array(uvs);
             lf().DestroyLfIntArray(tris);
             LfIdent checker = NewWith(lf().LSP_NewPattern, s.proxy, "checker", {"scale", 1e6});
             LfIdent m = NewWith(lf().LSP_NewMaterial, s.proxy, "matte",
                                 {"color", V3{1, 1, 1}, "pattern", static_cast<int32_t>(checker)});
             lf().LSP_MaterialBegin(s.proxy, m);
             lf().LSP_AddObject(s.proxy, mesh);
             lf().LSP_MaterialEnd(s.proxy);
         }, tooLarge},
        {"camera_up_1e300", [](NumberScene& s) {
             s.AddLight();
             s.AddSphere();
             // This camera is only created, never rendered: Render makes its own, so the scene
             // still renders and the refusal is checked at creation.
             NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}, "up", V3{0, 0, 1e300}});
         }, tooLarge},
        {"transform_scaling_1e300", [](NumberScene& s) {
             // A single scaling entry of 1e300 already exceeds the bound, which yields the
             // transform-specific message.
             LfHandle t = Transform(nullptr, 1e300);
             lf().LSP_TransformBegin(s.proxy, t);
             s.AddLight();
             s.AddSphere();
             lf().DestroyTransform(t);
         }, "the transform has an entry larger than the 1e12"},
        {"transforms_of_1e8_nested_three_deep", [](NumberScene& s) {
             // Each 1e8 is within the bound, but three open blocks of the same scaling multiply to
             // 1e24, well past 1e12. The check therefore has to cover the combined transform, and
             // its message names the open blocks.
             LfHandle t = Transform(nullptr, 1e8);
             for (int i = 0; i < 3; ++i)
                 lf().LSP_TransformBegin(s.proxy, t);
             s.AddLight();
             s.AddSphere();
             lf().DestroyTransform(t);
         }, "(with the blocks open around it)"},
        {"scene_text_light_color_1e300", [](NumberScene& s) {
             // The same light is given as scene text and read through the text server, so numbers
             // coming in that way face the same bound.
             std::string path = TempFolder() + "/scene.txt";
             std::ofstream(path) << "lfscene 1\nnew light 1 \"point\" \"position\" v4,-3.5,4.5 \"color\" "
                                    "v1e300,1e300,1e300\nlight-on 1\n";
             LfHandle in = lf().CreateFileIOAStream(path.c_str(), "r");
             lf().ASCIIServer(s.proxy, in);
             lf().DestroyFileIOAStream(in);
             s.AddSphere();
         }, tooLarge},
    };
}

// Runs each HugeNumber row as its own test.
class HugeNumbers : public testing::TestWithParam<HugeNumber> {};

TEST_P(HugeNumbers, AreRefusedWhereTheyEnterAndTheRestOfTheSceneStands)
{
    NumberScene scene;
    // Rendering prints progress, so both streams are captured. The stdout text is fetched below
    // only to end its capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The case builds its scene, and Render adds the imager and camera after it.
    GetParam().build(scene);
    int32_t rendered = scene.Render();
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    // Render returns 1 for a rendered scene and 0 when a refused material leaves its block empty.
    EXPECT_EQ(rendered, GetParam().renders ? 1 : 0) << err;
}

// Test names come from the case names, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(Table, HugeNumbers, testing::ValuesIn(HugeNumberCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TracerOverflow, RadianceBeyondTheDoubleRangeGivesWhiteAndNotANumberGivesBlack)
{
    // Every number within bounds, but a light 1e-150 from a sphere of that size: its
    // irradiance, 1e12 / 1e-300, overflows. On the lit side red and blue are infinite
    // (white), green is 0 times infinity (not a number: black). The neutral tone takes
    // an infinite brightness to white whole.
    const double k = 1e-150;
    // Starts empty, without the default light or sphere, so the scene holds only the pieces built
    // below.
    NumberScene scene;
    LfIdent light = NewWith(lf().LSP_NewLight, scene.proxy, "point",
                            {"position", V3{4 * k, -3.5 * k, 4.5 * k}, "color", V3{1e12, 1e12, 1e12}});
    lf().LSP_LightOn(scene.proxy, light);
    LfIdent material = NewWith(lf().LSP_NewMaterial, scene.proxy, "matte", {"color", V3{1, 0, 1}});
    lf().LSP_MaterialBegin(scene.proxy, material);
    lf().LSP_AddObject(scene.proxy, NewWith(lf().LSP_NewObject, scene.proxy, "sphere", {"radius", 2 * k}));
    lf().LSP_MaterialEnd(scene.proxy);
    LfIdent imager = NewWith(lf().LSP_NewImager, scene.proxy, "tga-saver", {"file", scene.file.c_str()});
    lf().LSP_ImagerBegin(scene.proxy, imager);
    LfIdent camera = NewWith(lf().LSP_NewCamera, scene.proxy, "pinhole", {"eye", V3{4 * k, 0, 3 * k}, "aim", V3{0, 0, 0}});
    // A second camera on the same eye with the neutral tone; both cameras sit in the one imager
    // block and write to the same file.
    LfIdent neutral = NewWith(lf().LSP_NewCamera, scene.proxy, "pinhole",
                              {"eye", V3{4 * k, 0, 3 * k}, "aim", V3{0, 0, 0}, "tone", "neutral"});
    lf().LSP_ImagerEnd(scene.proxy);
    testing::internal::CaptureStdout();
    // The neutral tone maps an infinite brightness to full white, so the centre's three channels
    // sum to 3 * 255 = 765.
    ASSERT_EQ(lf().LSP_Render(scene.proxy, neutral, 40, 40), 1);
    Picture white = ReadPicture(scene.file);
    ASSERT_EQ(white.width, 40);
    EXPECT_EQ(white.At(20, 20)[0] + white.At(20, 20)[1] + white.At(20, 20)[2], 3 * 255);
    // The scene is rendered twice and the bytes compared, so infinities and not-a-number values
    // must give the same picture every time.
    ASSERT_EQ(lf().LSP_Render(scene.proxy, camera, 40, 40), 1);
    std::string first = ReadFileBytes(scene.file);
    ASSERT_EQ(lf().LSP_Render(scene.proxy, camera, 40, 40), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ReadFileBytes(scene.file) == first);
    Picture picture = ReadPicture(scene.file);
    ASSERT_EQ(picture.width, 40);
    // Counts pure magenta pixels: red and blue infinite (255), green not a number (0). More than
    // 100 of the 1600 must be so, and the centre, on the sphere, must be one of them.
    int magenta = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p = picture.At(x, y);
            magenta += p[0] == 255 && p[1] == 0 && p[2] == 255;
        }
    EXPECT_GT(magenta, 100);
    const uint8_t* centre = picture.At(20, 20);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 255);
}

// ---- Handles: a stale handle stays refused however often its slot is used again ------------

struct HandleKind {
    // One kind of handle, with the calls that create and destroy it; destroy returns 1 on success
    // and 0 for a handle it refuses.
    const char* name;
    std::function<LfHandle()> create;
    std::function<int32_t(LfHandle)> destroy;
};
void PrintTo(const HandleKind& kind, std::ostream* os) { *os << kind.name; }

std::vector<HandleKind> HandleKinds()
{
    // Written once for all calls, so the stream kind always has an existing file to open for
    // reading.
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
    // A nonzero handle is a valid one; the first is destroyed at once, which leaves it stale.
    LfHandle first = kind.create();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(kind.destroy(first), 1);
    int repeats = 0;
    // Each round frees its handle before the next create, so the same slot is taken again 4500
    // times.
    for (int i = 0; i < 4500; ++i) {
        LfHandle h = kind.create();
        ASSERT_NE(h, 0u) << "after " << i << " reuses";
        // Any handle equal to the stale one would let the stale value reach a live object again.
        if (h == first)
            ++repeats;
        ASSERT_EQ(kind.destroy(h), 1);
    }
    EXPECT_EQ(repeats, 0) << "the first handle was given out again";
    // Destroying the stale handle must fail with 0 and print the refusal.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kind.destroy(first), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a valid"), std::string::npos) << err;
}

// Runs the handle test once per kind, each named after it.
INSTANTIATE_TEST_SUITE_P(Table, StaleHandles, testing::ValuesIn(HandleKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Written files: a link planted at the target is replaced, never followed -----------------

TEST(WrittenFiles, ALinkAtTheTargetIsReplacedAndWhatItPointsToIsLeftAlone)
{
    // The victim lives in a second folder, so anything written through a link into it would show
    // up there.
    std::string folder = TempFolder(), elsewhere = TempFolder();
    std::string victim = elsewhere + "/victim.txt";
    std::ofstream(victim) << "keep me";
    std::string image = folder + "/out.tga", text = folder + "/scene.txt", dangling = folder + "/dangling.tga";
    // The image and text targets are links to the victim. The third link dangles, pointing at a
    // file that does not exist.
    std::filesystem::create_symlink(victim, image);
    std::filesystem::create_symlink(victim, text);
    std::filesystem::create_symlink(elsewhere + "/none.tga", dangling);

    NumberScene scene;
    scene.AddLight();
    scene.AddSphere();
    // The image is rendered through the linked path, then through the dangling one.
    scene.file = image;
    testing::internal::CaptureStdout();
    EXPECT_EQ(scene.Render(), 1);
    scene.file = dangling;
    EXPECT_EQ(scene.Render(), 1);
    testing::internal::GetCapturedStdout();
    // The text server writes the scene as text to a stream opened for writing on the linked path.
    LfHandle out = lf().CreateFileIOAStream(text.c_str(), "w");
    ASSERT_EQ(lf().ASCIIServer(scene.proxy, out), 1);
    ASSERT_EQ(lf().DestroyFileIOAStream(out), 1);

    // The victim is unchanged and the dangling link's target was never created.
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/none.tga"));
    // symlink_status does not follow links, so each path must now be a regular file in its own
    // right.
    for (const std::string& path : {image, text, dangling})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
    // Only the three written files remain in the folder, with no temporary names left behind.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"dangling.tga", "out.tga", "scene.txt"}));
}

// ---- Texture files: their header is checked before anything is decoded -----------------------

// A TGA file: the 18-byte header, then body. type 2: true color, 10: the same as RLE
// packets, 1: colour-mapped (with a map of mapEntries entries of mapBits bits).
std::string Tga(int type, int width, int height, int bits, const std::string& body, int mapEntries = 0,
                int mapBits = 0)
{
    // The bytes set are TGA header fields: colour map type (1), image type (2), colour map length
    // (5 to 6), map entry bits (7), width (12 to 13), height (14 to 15), bits per pixel (16) and
    // descriptor (17). The multi-byte fields are little-endian.
    std::string h(18, '\0');
    h[1] = static_cast<char>(mapEntries > 0 ? 1 : 0);
    h[2] = static_cast<char>(type);
    h[5] = static_cast<char>(mapEntries & 0xFF);
    h[6] = static_cast<char>(mapEntries >> 8);
    h[7] = static_cast<char>(mapBits);
    // Width 16384 is 0x4000, so h[12] = 0x00 and h[13] = 0x40.
    h[12] = static_cast<char>(width & 0xFF);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xFF);
    h[15] = static_cast<char>(height >> 8);
    h[16] = static_cast<char>(bits);
    // Descriptor bit 5 puts the origin at the top left.
    h[17] = 0x20;
    return h + body;
}

// RLE packets repeating one grey pixel: count packets of 128 pixels each.
std::string RepeatPackets(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i)
        body += std::string{'\xFF', '\x40', '\x40', '\x40'};
    return body;
}

// An image of width x height made by ImageMagick into file (its format told by prefix or
// by the file's extension), then cut to its first keep bytes (all: -1).
std::string Made(const std::string& prefix, const std::string& file, int width, int height, long keep)
{
    std::string path = TempFolder() + "/" + file;
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Runs ImageMagick's convert on a plasma pattern; an empty prefix leaves the format to the
    // file's extension.
    EXPECT_EQ(std::system(("convert -size " + size + " plasma:red-blue -depth 8 '" + prefix + path + "'").c_str()), 0);
    std::string bytes = ReadFileBytes(path);
    return keep < 0 ? bytes : bytes.substr(0, static_cast<size_t>(keep));
}

std::string Png(int width, int height, long keep = -1)
{
    // 24-bit PNG. A keep of 33 leaves the 8-byte signature and the 25-byte IHDR chunk.
    return Made("PNG24:", "made.png", width, height, keep);
}

std::string Jpeg(int width, int height, long keep = -1)
{
    return Made("", "made.jpg", width, height, keep);
}

// A PNG signature and header chunk claiming width x height, and nothing more.
std::string PngHeader(uint32_t width, uint32_t height)
{
    std::string png = Png(4, 4, 33); // signature (8) and IHDR (25) with its CRC
    for (int i = 0; i < 4; ++i) {
        // Width sits at bytes 16 to 19 and height at bytes 20 to 23, big-endian: 16384 becomes 00
        // 00 40 00.
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png; // the CRC no longer matches, which the decoder does not check
}

// A PNG whose header claims width x height over the pixel data of a 512x512 black image.
std::string PngOverBlack512(uint32_t width, uint32_t height)
{
    std::string path = TempFolder() + "/black.png";
    // A black 512x512 image compresses to little, so a 4x4 claim set over it leaves pixel data
    // that inflates far past 4 * 4 pixels.
    EXPECT_EQ(std::system(("convert -size 512x512 xc:black -depth 8 'PNG24:" + path + "'").c_str()), 0);
    std::string png = ReadFileBytes(path);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png;
}

// A PNG header for 64x64, then a data chunk claiming 1.2 GB and holding a few bytes.
std::string PngChunkOfAGigabyte()
{
    std::string png = PngHeader(64, 64);
    // The four length bytes read as the 1207959552 the expected refusal names, followed by the
    // IDAT type and 21 bytes of data.
    png += std::string("\x48\x00\x00\x00IDAT", 8) + std::string(21, '\x01');
    return png;
}

// The JPEG of Jpeg(64, 64) with its frame header claiming width x height.
std::string JpegClaiming(uint16_t width, uint16_t height)
{
    std::string jpeg = Jpeg(64, 64);
    // Baseline frame (C0) or, failing that, progressive (C2). After the marker come a 2-byte
    // length and a precision byte, then height and width, big-endian.
    size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos)
        frame = jpeg.find("\xFF\xC2");
    EXPECT_NE(frame, std::string::npos);
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A Huffman table segment whose sixteen counts add up to 257 codes, and no codes.
std::string HuffmanTableOf257Codes()
{
    // 14 zero counts, then 2 and 255, make 257 codes; the segment length 0x13 = 19 is the 2 length
    // bytes, the class byte and the 16 counts.
    std::string counts(14, '\0');
    counts += "\x02\xFF";
    return std::string("\xFF\xC4\x00\x13\x00", 5) + counts;
}

struct TextureFile {
    const char* name;
    std::function<std::string()> bytes;
    // The texture memory is given in megabytes; the default appears in the expected messages as
    // 256 MB.
    int megabytes;       // the scene's texture memory; 0: the default
    const char* message; // a part of the refusal; nullptr: accepted
};
void PrintTo(const TextureFile& file, std::ostream* os) { *os << file.name; }

std::vector<TextureFile> TextureFileCases()
{
    // 64 * 64 pixels of 3 bytes each: 12288 bytes of grey.
    const std::string grey64(64 * 64 * 3, '\x40');
    return {
        // Complete files of every layout are taken.
        {"tga", [=] { return Tga(2, 64, 64, 24, grey64); }, 1, nullptr},
        {"tga_with_trailing_bytes", [=] { return Tga(2, 64, 64, 24, grey64 + std::string(26, 'x')); }, 1, nullptr},
        {"tga_rle", [] { return Tga(10, 64, 64, 24, RepeatPackets(32)); }, 1, nullptr},
        {"tga_colour_mapped", [] { return Tga(1, 64, 64, 8, std::string(2 * 3, '\x80') + std::string(64 * 64, '\x01'), 2, 24); },
         1, nullptr},
        {"png", [] { return Png(64, 64); }, 1, nullptr},
        {"jpeg", [] { return Jpeg(64, 64); }, 1, nullptr},
        {"jpeg_progressive", [] {
             std::string path = TempFolder() + "/progressive.jpg";
             // -interlace Plane makes the JPEG progressive, so it carries a C2 frame marker
             // instead of C0.
             EXPECT_EQ(std::system(("convert -size 64x64 plasma:red-blue -interlace Plane '" + path + "'").c_str()), 0);
             return ReadFileBytes(path);
         }, 1, nullptr},
        // Huge images claimed by a few bytes: refused before decoding.
        {"tga_header_of_16384_squared", [] { return Tga(2, 16384, 16384, 24, ""); }, 1,
         "(16384x16384) does not fit in the texture memory of this scene (1 MB)"},
        {"tga_header_of_16384_squared_ample_memory", [] { return Tga(2, 16384, 16384, 24, ""); }, 65536,
         "is truncated: its header announces 16384x16384 pixels"},
        {"tga_rle_of_100_bytes", [] { return Tga(10, 16384, 16384, 24, RepeatPackets(20) + "\x01\x02"); }, 0,
         "(16384x16384) does not fit in the texture memory of this scene (256 MB)"},
        {"tga_rle_of_100_bytes_ample_memory", [] { return Tga(10, 16384, 16384, 24, RepeatPackets(20) + "\x01\x02"); },
         65536, "is truncated: its header announces 16384x16384 pixels"},
        {"png_header_of_16384_squared", [] { return PngHeader(16384, 16384); }, 1,
         "(16384x16384) does not fit in the texture memory of this scene (1 MB)"},
        {"png_header_beyond_the_side_limit", [] { return PngHeader(20000, 16); }, 0, "is 20000x16; sides of 1 to 16384"},
        {"jpeg_header_of_16384_squared", [] { return JpegClaiming(16384, 16384); }, 1,
         "(16384x16384) does not fit in the texture memory of this scene (1 MB)"},
        {"jpeg_header_beyond_the_side_limit", [] { return JpegClaiming(20000, 16); }, 0, "is 20000x16; sides of 1 to 16384"},
        // Headers without all of their data: refused, never made of whatever memory held.
        {"tga_header_only", [] { return Tga(2, 64, 64, 24, ""); }, 1, "is truncated: its header announces 64x64 pixels"},
        {"tga_half_of_its_pixels", [=] { return Tga(2, 64, 64, 24, grey64.substr(0, grey64.size() / 2)); }, 1,
         "is truncated"},
        {"tga_one_byte_short", [=] { return Tga(2, 64, 64, 24, grey64.substr(1)); }, 1, "is truncated"},
        {"tga_rle_half_of_its_packets", [] { return Tga(10, 64, 64, 24, RepeatPackets(16)); }, 1, "is truncated"},
        {"tga_rle_raw_packet_cut", [] { return Tga(10, 1, 2, 24, std::string("\x01\x10\x20\x30\x40", 5)); }, 1,
         "is truncated"},
        {"tga_colour_map_cut", [] { return Tga(1, 64, 64, 8, std::string(3, '\x80'), 200, 24); }, 1, "is truncated"},
        {"png_header_only", [] { return Png(64, 64, 33); }, 1, "is truncated: it ends before its closing chunk"},
        {"png_half_of_its_data", [] {
             std::string png = Png(64, 64);
             return png.substr(0, png.size() / 2);
         }, 1, "is truncated"},
        {"jpeg_header_only", [] { return Jpeg(64, 64, 200); }, 1, "is truncated"},
        {"jpeg_half_of_its_data", [] {
             std::string jpeg = Jpeg(64, 64);
             return jpeg.substr(0, jpeg.size() / 2);
         }, 1, "is truncated: it ends before its end-of-image marker"},
        {"jpeg_without_its_end_marker", [] {
             std::string jpeg = Jpeg(64, 64);
             // Dropping the last two bytes removes the end-of-image marker, which ends the file.
             return jpeg.substr(0, jpeg.size() - 2);
         }, 1, "is truncated: it ends before its end-of-image marker"},
        {"jpeg_huffman_table_of_too_many_codes", [] {
             std::string jpeg = Jpeg(64, 64);
             size_t table = jpeg.find("\xFF\xC4");
             jpeg[table + 4 + 16] = '\xFF'; // the count of 16-bit codes
             return jpeg;
         }, 1, "is damaged: a Huffman table claims more codes than it may hold"},
        // The header reader builds the tables that come before the frame header, and skips
        // bytes between segments to find them: the layout is walked before it runs.
        {"jpeg_huffman_table_of_too_many_codes_before_the_frame", [] {
             std::string jpeg = Jpeg(64, 64);
             // The extra table is placed just before the frame header, so it is reached while the
             // header is being read.
             return jpeg.insert(jpeg.find("\xFF\xC0"), HuffmanTableOf257Codes());
         }, 1, "is damaged: a Huffman table claims more codes than it may hold"},
        {"jpeg_bytes_before_a_huffman_table_before_the_frame", [] {
             std::string jpeg = Jpeg(64, 64);
             // Three stray bytes come before the table, and the expected refusal is the missing
             // marker, not the table's count.
             return jpeg.insert(jpeg.find("\xFF\xC0"), "\x05\x03\x07" + HuffmanTableOf257Codes());
         }, 1, "is damaged: a marker is missing where one must be"},
        // The decoder takes a scan's tables from its memory as they stand, defined or not.
        {"jpeg_scan_using_an_undefined_huffman_table", [] {
             std::string jpeg = Jpeg(64, 64);
             jpeg[jpeg.find("\xFF\xDA") + 6] = '\x22'; // the first component's DC and AC tables: 2
             return jpeg;
         }, 1, "is damaged: a scan uses a Huffman table that is not defined"},
        {"jpeg_component_of_an_undefined_quantization_table", [] {
             std::string jpeg = Jpeg(64, 64);
             jpeg[jpeg.find("\xFF\xC0") + 12] = '\x03'; // the first component's table: 3
             return jpeg;
         }, 1, "is damaged: a scan uses a quantization table that is not defined"},
        // The reader takes fill bytes before the start-of-image marker too.
        {"jpeg_after_fill_bytes_with_a_huffman_table_of_too_many_codes_before_the_frame", [] {
             std::string jpeg = Jpeg(64, 64);
             // Three 0xFF fill bytes come before the start-of-image marker.
             return "\xFF\xFF\xFF" + jpeg.insert(jpeg.find("\xFF\xC0"), HuffmanTableOf257Codes());
         }, 1, "is damaged: a Huffman table claims more codes than it may hold"},
        // A table whose segment runs past the end of the file: the reader takes what is
        // there, its counts included.
        {"jpeg_ending_in_a_huffman_table_of_too_many_codes", [] {
             // Start of image, then a table segment of length 0x40 and class byte 0x10, with only
             // its 16 counts present. Each count is 0x20, so 16 * 32 = 512 codes.
             return std::string("\xFF\xD8\xFF\xC4\x00\x40\x10", 7) + std::string(16, '\x20');
         }, 1, "is damaged: a Huffman table claims more codes than it may hold"},
        {"png_chunk_claiming_a_gigabyte", PngChunkOfAGigabyte, 0, "is truncated: a chunk claims 1207959552 bytes"},
        {"png_second_header_of_a_gigapixel", [] {
             // The second header is the 25-byte IHDR chunk alone, placed right after the first
             // one, at offset 33.
             std::string png = Png(64, 64), second = PngHeader(65536, 16384).substr(8, 25);
             return png.insert(33, second);
         }, 1, "is damaged: it has more than one header chunk"},
        {"png_empty_image_data_chunk_first", [] {
             std::string png = Png(64, 64);
             // The point four bytes before "IDAT" is the length field of the first data chunk. The
             // empty chunk inserted there has a zero length, its type and a 4-byte CRC.
             return png.insert(png.find("IDAT") - 4, std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12));
         }, 1, "is damaged: an image data chunk before the first that holds data is empty"},
        // Compressed data that inflates past the pixels the header claims: never inflated.
        {"png_inflating_past_its_pixels", [] { return PngOverBlack512(4, 4); }, 1,
         "has compressed pixel data that is damaged or larger than its 4x4 pixels"},
        {"empty_file", [] { return std::string(); }, 1, "cannot read the image"},
    };
}

class TextureFiles : public testing::TestWithParam<TextureFile> {};

// Each case writes its bytes to a file, asks a fresh proxy for a texture of it, and checks the
// result.
TEST_P(TextureFiles, AreTakenWholeOrRefusedNamingTheFile)
{
    const TextureFile& c = GetParam();
    std::string name = c.name;
    // rfind(prefix, 0) == 0 tests whether the name starts with the prefix, so the file's extension
    // follows the format the case is named after.
    std::string path = TempFolder() + "/" + name +
                       (name.rfind("png", 0) == 0 ? ".png" : name.rfind("jpeg", 0) == 0 ? ".jpg" : ".tga");
    std::ofstream(path, std::ios::binary) << c.bytes();
    // A megabytes of 0 makes a proxy with the default texture memory.
    LfHandle proxy = c.megabytes ? lf().CreateLocalSceneProxyTextureMemory(c.megabytes) : lf().CreateLocalSceneProxy();
    ASSERT_NE(proxy, 0u);
    testing::internal::CaptureStderr();
    LfIdent texture = NewWith(lf().LSP_NewTexture, proxy, "image", {"file", path.c_str()});
    std::string err = testing::internal::GetCapturedStderr();
    // The proxy is destroyed before any check, so the early return below cannot leave it alive.
    lf().DestroyLocalSceneProxy(proxy);
    if (!c.message) {
        EXPECT_NE(texture, 0u) << err;
        return;
    }
    EXPECT_EQ(texture, 0u);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The refusal must name the file, in quotes.
    EXPECT_NE(err.find("\"" + path + "\""), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Table, TextureFiles, testing::ValuesIn(TextureFileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a FIFO for reading blocks until a writer appears, so a reader that opened this one
// before checking its kind would hang here.
TEST(TextureFilesOfOtherKinds, AFolderOrAPipeIsRefusedWithoutWaiting)
{
    std::string folder = TempFolder();
    std::string pipe = folder + "/pipe.tga";
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    LfHandle proxy = lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(NewWith(lf().LSP_NewTexture, proxy, "image", {"file", folder.c_str()}), 0u);
    EXPECT_EQ(NewWith(lf().LSP_NewTexture, proxy, "image", {"file", pipe.c_str()}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    lf().DestroyLocalSceneProxy(proxy);
    EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
    EXPECT_NE(err.find("it is not a regular file"), std::string::npos) << err;
}

} // namespace
