// Bad input of every sort: refused with a message naming it on standard error and the
// failure result, without a crash, and without a file left behind.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <type_traits>
#include <limits>
#include <filesystem>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

// Non-finite values used by the cases that check a number is refused at the moment it is added to
// an argument list, before any element sees it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A scene with a light, a material, an object, an imager and a camera, ready to render to
// a file in a fresh folder.
struct Scene {
    // Zero until the constructor makes the proxy. The destructor destroys it, so every Scene, and
    // with it every case, gets a proxy of its own.
    LfHandle proxy = 0;
    // Kept so that a case can hand an element of one kind where another kind is wanted: the light
    // as a camera, the engine as a surface, the material as an object.
    LfIdent light = 0, material = 0, sphere = 0, engine = 0, imager = 0, camera = 0;
    // The folder is fresh for each Scene, so a test can check that a refused call left nothing in
    // it. The image file lies inside it and exists only once a render has succeeded.
    std::string folder, file;

    // The order matters. The light is switched on, the engine is added inside an open material
    // block, and the camera is made inside an open imager block, so that camera has an imager to
    // render into. Nothing is rendered here, so the folder stays empty.
    Scene()
    {
        const LfApi& lf = Lf();
        folder = TempFolder();
        file = folder + "/out.tga";
        proxy = lf.CreateLocalSceneProxy();
        light = NewWith(lf.LSP_NewLight, proxy, "point", {"position", V3{4, -3.5, 4.5}, "color", V3{100, 100, 100}});
        lf.LSP_LightOn(proxy, light);
        material = NewWith(lf.LSP_NewMaterial, proxy, "matte", {"color", V3{1, 1, 1}});
        lf.LSP_MaterialBegin(proxy, material);
        sphere = NewWith(lf.LSP_NewObject, proxy, "sphere", {"radius", 2.0});
        // The engine gets the sphere's identifier as an int32_t "surfaces" value. The "surfaces
        // names a light" and "surfaces names the engine" cases pass other identifiers in the same
        // way.
        engine = NewWith(lf.LSP_NewObject, proxy, "surface-engine", {"surfaces", static_cast<int32_t>(sphere)});
        lf.LSP_AddObject(proxy, engine);
        lf.LSP_MaterialEnd(proxy);
        // The imager takes file as its output path, so a render of camera writes to file.
        imager = NewWith(lf.LSP_NewImager, proxy, "tga-saver", {"file", file.c_str()});
        lf.LSP_ImagerBegin(proxy, imager);
        camera = NewWith(lf.LSP_NewCamera, proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
        lf.LSP_ImagerEnd(proxy);
    }
    // Destroying the proxy releases everything the case made on it, including imagers and cameras
    // a case adds.
    ~Scene() { Lf().DestroyLocalSceneProxy(proxy); }
};

// One row of the table of refusals. Each row runs on a fresh Scene, and rows that need no scene
// ignore it.
struct BadCase {
    const char* name;
    // Makes the bad call on a fresh scene; returns its result.
    std::function<int64_t(Scene&)> call;
    // 0 for nearly every entry. AL_GetSize is refused with -1, because 0 is a size it can return.
    int64_t failure;     // the result that means refused
    // Matched as a substring anywhere in the captured standard error, not as the whole line.
    const char* message; // a part of the message on standard error
};

// Short accessor so the lambdas below can call entries without capturing anything.
const LfApi& lf() { return Lf(); }

// Builds the table. The helper lambdas return closures that hold type and args by value, so each
// row keeps its own copy after Cases returns.
std::vector<BadCase> Cases()
{
    // render(w, h) gives a row that renders the scene's camera at that size. For example,
    // render(0, 200) is expected to fail with "size 0x200" in the message.
    auto render = [](int w, int h) { return [w, h](Scene& s) -> int64_t { return lf().LSP_Render(s.proxy, s.camera, w, h); }; };
    auto newObject = [](const char* type, std::vector<Arg> args) {
        return [type, args](Scene& s) -> int64_t { return NewWith(lf().LSP_NewObject, s.proxy, type, args); };
    };
    auto newMaterial = [](const char* type, std::vector<Arg> args) {
        return [type, args](Scene& s) -> int64_t { return NewWith(lf().LSP_NewMaterial, s.proxy, type, args); };
    };
    auto newCamera = [](std::vector<Arg> args) {
        return [args](Scene& s) -> int64_t { return NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", args); };
    };
    // Row order does not matter: each row is run by its own test instance with its own Scene.
    return {
        {"zero width", render(0, 200), 0, "size 0x200"},
        {"negative height", render(200, -5), 0, "size 200x-5"},
        {"huge size", render(16385, 200), 0, "outside 1 to 16384"},
        {"camera is a light", [](Scene& s) -> int64_t { return lf().LSP_Render(s.proxy, s.light, 20, 20); }, 0,
         "is a light, not a camera"},
        {"camera identifier unknown", [](Scene& s) -> int64_t { return lf().LSP_Render(s.proxy, 999, 20, 20); }, 0,
         "999 is not an element"},
        {"camera made outside an imager block",
         [](Scene& s) -> int64_t {
             // The constructor has already closed its imager block, so this camera belongs to no
             // imager and the render is refused with "no imager".
             LfIdent cam = NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
             return lf().LSP_Render(s.proxy, cam, 20, 20);
         },
         0, "no imager"},
        {"folder of the output missing",
         [](Scene& s) -> int64_t {
             // The imager is begun and never ended. The Scene's destructor then destroys the proxy
             // with that block still open.
             std::string path = s.folder + "/missing/out.tga";
             LfIdent im = NewWith(lf().LSP_NewImager, s.proxy, "tga-saver", {"file", path.c_str()});
             lf().LSP_ImagerBegin(s.proxy, im);
             LfIdent cam = NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
             return lf().LSP_Render(s.proxy, cam, 20, 20);
         },
         0, "the folder does not exist"},
        {"output path is a folder",
         [](Scene& s) -> int64_t {
             // The output path is the scene's folder itself, which already exists as a folder.
             LfIdent im = NewWith(lf().LSP_NewImager, s.proxy, "tga-saver", {"file", s.folder.c_str()});
             lf().LSP_ImagerBegin(s.proxy, im);
             LfIdent cam = NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
             return lf().LSP_Render(s.proxy, cam, 20, 20);
         },
         0, "a folder of that name is in the way"},
        {"NaN number", [](Scene&) -> int64_t {
             // Besides the result, the list's size must stay 0, so a refused value adds nothing to
             // the list.
             LfHandle l = lf().CreateArgList();
             int64_t r = lf().AL_Add_Float(l, kNaN);
             EXPECT_EQ(lf().AL_GetSize(l), 0);
             lf().DestroyArgList(l);
             return r;
         }, 0, "AL_Add_Float: the number is not a finite number"},
        {"infinite vector", [](Scene&) -> int64_t {
             LfHandle l = lf().CreateArgList();
             // One infinite component out of three is enough to be refused.
             double v[3] = {1, kInf, 0};
             int64_t r = lf().AL_Add_Vector3(l, v);
             lf().DestroyArgList(l);
             return r;
         }, 0, "not a finite number"},
        {"null vector", [](Scene&) -> int64_t {
             LfHandle l = lf().CreateArgList();
             int64_t r = lf().AL_Add_Vector3(l, nullptr);
             lf().DestroyArgList(l);
             return r;
         }, 0, "null address"},
        {"null text", [](Scene&) -> int64_t {
             LfHandle l = lf().CreateArgList();
             int64_t r = lf().AL_Add_String(l, nullptr);
             lf().DestroyArgList(l);
             return r;
         }, 0, "null address"},
        {"stale list handle", [](Scene&) -> int64_t {
             // The handle is used after being destroyed, so the entry must recognise a stale
             // handle rather than reach freed state.
             LfHandle l = lf().CreateArgList();
             lf().DestroyArgList(l);
             return lf().AL_Add_Int(l, 1);
         }, 0, "is not a valid argument list handle"},
        {"stale list handle, size", [](Scene&) -> int64_t {
             // The same stale handle through AL_GetSize, whose refusal is -1 rather than 0.
             LfHandle l = lf().CreateArgList();
             lf().DestroyArgList(l);
             return lf().AL_GetSize(l);
         }, -1, "is not a valid argument list handle"},
        {"list destroyed twice", [](Scene&) -> int64_t {
             // The second destroy is refused instead of releasing the list twice.
             LfHandle l = lf().CreateArgList();
             lf().DestroyArgList(l);
             return lf().DestroyArgList(l);
         }, 0, "is not a valid argument list handle"},
        {"forged proxy handle", [](Scene&) -> int64_t { return lf().LSP_LightOn(0xDEADBEEF, 1); }, 0,
         "0xDEADBEEF is not a valid scene proxy handle"},
        {"zero proxy handle", [](Scene&) -> int64_t { return lf().LSP_Render(0, 1, 20, 20); }, 0,
         "no scene proxy handle given"},
        {"list handle given as a proxy", [](Scene&) -> int64_t {
             // A list handle is valid, but of the wrong kind: proxy entries must check the kind,
             // not only that the handle exists.
             LfHandle l = lf().CreateArgList();
             int64_t r = lf().LSP_AddObject(l, 1);
             lf().DestroyArgList(l);
             return r;
         }, 0, "is not a valid scene proxy handle"},
        {"stale proxy", [](Scene&) -> int64_t {
             // A proxy handle that was valid and has been destroyed.
             LfHandle p = lf().CreateLocalSceneProxy();
             lf().DestroyLocalSceneProxy(p);
             return NewWith(lf().LSP_NewObject, p, "sphere", {"radius", 1.0});
         }, 0, "is not a valid scene proxy handle"},
        {"unknown object type", newObject("cube", {"size", 1.0}), 0, "unknown object type \"cube\""},
        {"unknown light type", [](Scene& s) -> int64_t {
             // The element type is checked per family: "spot" is refused as a light type.
             return NewWith(lf().LSP_NewLight, s.proxy, "spot", {"position", V3{0, 0, 1}});
         }, 0, "unknown light type \"spot\""},
        {"null type", [](Scene& s) -> int64_t { return lf().LSP_NewObject(s.proxy, nullptr, 0); }, 0,
         "no element type given"},
        {"unknown argument", newMaterial("plastic", {"colour", V3{1, 0, 0}}), 0, "unknown argument \"colour\""},
        {"argument for another material", newMaterial("matte", {"color", V3{1, 1, 1}, "specular", 0.5}), 0,
         "unknown argument \"specular\""},
        {"missing required argument", newObject("sphere", {}), 0, "the argument \"radius\" is missing"},
        {"value of the wrong kind", newObject("sphere", {"radius", "two"}), 0,
         "argument \"radius\" expects a number, found a string"},
        {"value missing at the end", newObject("sphere", {"radius"}), 0, "expects a number, found nothing"},
        {"name given twice", newObject("sphere", {"radius", 1.0, "radius", 2.0}), 0, "\"radius\" is given twice"},
        {"value without a name", newObject("sphere", {2.0}), 0, "expected an argument name"},
        {"negative radius", newObject("sphere", {"radius", -1.0}), 0, "outside 0 to"},
        {"zero radius", newObject("sphere", {"radius", 0}), 0, "must be greater than 0"},
        {"negative color", newMaterial("matte", {"color", V3{1, -0.5, 1}}), 0, "negative component"},
        {"specular above 1", newMaterial("plastic", {"color", V3{1, 1, 1}, "specular", 1.5}), 0, "outside 0 to 1"},
        {"diffuse map missing", newMaterial("plastic", {"color", V3{1, 1, 1}, "diffuse-map", "/nonexistent/map.png"}),
         0, "cannot read the image \"/nonexistent/map.png\""},
        {"surfaces names a light",
         [](Scene& s) -> int64_t {
             // The light's identifier is passed where a surface is expected, and the message names
             // its kind.
             return NewWith(lf().LSP_NewObject, s.proxy, "surface-engine", {"surfaces", static_cast<int32_t>(s.light)});
         },
         0, "is a light, not an object"},
        {"surfaces names the engine",
         [](Scene& s) -> int64_t {
             // The engine is an object, but not a surface, so it is refused with a different
             // message than the light.
             return NewWith(lf().LSP_NewObject, s.proxy, "surface-engine", {"surfaces", static_cast<int32_t>(s.engine)});
         },
         0, "which is not a surface"},
        {"tolerance with two numbers", newObject("surface-engine", {"surfaces", 3, "tolerance", 0.1, 0.2}), 0,
         "expects 3 numbers"},
        {"eye equals aim", newCamera({"eye", V3{1, 1, 1}, "aim", V3{1, 1, 1}}), 0, "the same point"},
        {"up along the line of sight", newCamera({"eye", V3{0, 0, 5}, "aim", V3{0, 0, 0}}), 0, "parallel"},
        {"field of view of 200 degrees", newCamera({"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}, "fov", 200.0}), 0,
         "outside"},
        {"material block of a light", [](Scene& s) -> int64_t { return lf().LSP_MaterialBegin(s.proxy, s.light); },
         0, "is a light, not a material"},
        {"material block never opened", [](Scene& s) -> int64_t { return lf().LSP_MaterialEnd(s.proxy); }, 0,
         "no material block is open"},
        {"transform block never opened", [](Scene& s) -> int64_t { return lf().LSP_TransformEnd(s.proxy); }, 0,
         "no transform block is open"},
        {"adding a material as an object", [](Scene& s) -> int64_t { return lf().LSP_AddObject(s.proxy, s.material); },
         0, "is a material, not an object"},
        {"switching on a camera", [](Scene& s) -> int64_t { return lf().LSP_LightOn(s.proxy, s.camera); }, 0,
         "is a camera, not a light"},
        {"array count beyond its length", [](Scene&) -> int64_t {
             // The array holds 2 elements, and the list is asked for 3 of them.
             LfHandle a = lf().CreateLfIntArray();
             int32_t values[2] = {1, 2};
             lf().VIA_CopyFromOstrelArray(a, values, 2);
             LfHandle l = lf().CreateArgList();
             int64_t r = lf().AL_Add_IntArray2(l, 3, a);
             lf().DestroyArgList(l);
             lf().DestroyLfIntArray(a);
             return r;
         }, 0, "exceeds the array's 2 elements"},
        {"negative array count", [](Scene&) -> int64_t {
             // A count of -1 is refused even though the source buffer holds a whole vector.
             LfHandle a = lf().CreateLfVector3Array();
             double v[3] = {0, 0, 0};
             int64_t r = lf().V3A_CopyFromOstrelArray(a, v, -1);
             lf().DestroyLfVector3Array(a);
             return r;
         }, 0, "outside 0 to"},
        {"vector array handle given as an integer array", [](Scene&) -> int64_t {
             // A vector array handle is given to an integer-array entry. As with proxies, handle
             // kinds are not interchangeable.
             LfHandle a = lf().CreateLfVector3Array();
             int32_t v[1] = {0};
             int64_t r = lf().VIA_CopyFromOstrelArray(a, v, 1);
             lf().DestroyLfVector3Array(a);
             return r;
         }, 0, "is not a valid integer array handle"},
        {"texture memory of 0 MB", [](Scene&) -> int64_t { return lf().CreateLocalSceneProxyTextureMemory(0); }, 0,
         "outside 1 to 65536 MB"},
        {"stream with an unknown mode", [](Scene& s) -> int64_t {
             // Only the mode is at fault: the path lies in an existing folder.
             return lf().CreateFileIOAStream((s.folder + "/scene.txt").c_str(), "a");
         }, 0, "unknown mode \"a\""},
        {"stream on a missing file", [](Scene& s) -> int64_t {
             // Mode "r" on a file that was never made.
             return lf().CreateFileIOAStream((s.folder + "/none.txt").c_str(), "r");
         }, 0, "cannot open the scene file"},
        {"radiosity with an unknown argument", [](Scene& s) -> int64_t {
             // The list is destroyed whatever the result, so a refused call leaves no list behind.
             LfHandle l = MakeList({"bounces", 2});
             int64_t r = lf().LSP_Radiosity(s.proxy, l);
             lf().DestroyArgList(l);
             return r;
         }, 0, "unknown argument \"bounces\""},
    };
}

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsRefusedWithAMessageAndNoFileIsLeft)
{
    // Every row runs on a fresh Scene, so state left by one row cannot affect another.
    const BadCase& c = GetParam();
    Scene scene;
    // Standard output is captured too and then thrown away, so console lines do not enter the
    // checks or the test log.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int64_t result = c.call(scene);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.failure);
    EXPECT_NE(err.find(c.message), std::string::npos) << "standard error: " << err;
    // rfind starting at position 0 can only match at the start, so this checks that the error text
    // begins with the prefix.
    EXPECT_EQ(err.rfind("LfWrapper: ", 0), 0u) << err;
    // Nothing may be in the folder: no image, and no partial or temporary file from a refused
    // render.
    EXPECT_TRUE(FolderEntries(scene.folder).empty());
}

// Each row's name, passed through TestName, becomes the test's name, so a failure names the bad
// input.
INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(Cases()), [](const auto& info) { return TestName(info.param.name); });

TEST(BadInputFiles, AFailedRenderLeavesThePreviousImageAsItWas)
{
    Scene scene;
    testing::internal::CaptureStdout();
    // ASSERT, because the checks below compare against the file this render writes.
    ASSERT_EQ(lf().LSP_Render(scene.proxy, scene.camera, 30, 20), 1);
    std::string before = ReadFileBytes(scene.file);
    testing::internal::CaptureStderr();
    // Two refusals of different kinds: a bad size, and a light given as the camera.
    EXPECT_EQ(lf().LSP_Render(scene.proxy, scene.camera, 30, 0), 0);
    EXPECT_EQ(lf().LSP_Render(scene.proxy, scene.light, 30, 20), 0);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ReadFileBytes(scene.file) == before);
    // out.tga must be the only entry, so neither failed render left a file of its own.
    EXPECT_EQ(FolderEntries(scene.folder), std::vector<std::string>{"out.tga"});
}

// A render that cannot be made says why on its console line, in the words a user reads and
// with the file's path, and leaves the image written before as it was.
struct Spoiled {
    // The camera whose render must fail. It is either the scene's own camera or one made on a new
    // imager.
    LfIdent camera;
    std::string file;   // the camera's image
    std::string reason; // what the line must say
};

// One way of spoiling a scene so that its next render fails.
struct ConsoleCase {
    const char* name;
    std::function<Spoiled(Scene&)> spoil;
};

class RenderFailure : public testing::TestWithParam<ConsoleCase> {};

TEST_P(RenderFailure, IsToldOnTheConsoleLineAndTheImageStays)
{
    Scene scene;
    testing::internal::CaptureStdout();
    ASSERT_EQ(lf().LSP_Render(scene.proxy, scene.camera, 30, 20), 1);
    // The first render's console line is thrown away, so the comparison below sees only the
    // failing render's line.
    testing::internal::GetCapturedStdout();
    std::string before = ReadFileBytes(scene.file);

    // Standard error is captured before spoiling, so messages from refusals made while spoiling
    // are swallowed too. They are only searched through, not compared whole.
    testing::internal::CaptureStderr();
    Spoiled spoiled = GetParam().spoil(scene);
    // Standard output is captured after spoiling, so console holds only the failing render's line.
    testing::internal::CaptureStdout();
    int32_t result = lf().LSP_Render(scene.proxy, spoiled.camera, 30, 20);
    std::string console = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(console, "Rendering 30x20 to \"" + spoiled.file + "\": failed: " + spoiled.reason + "\n");
    EXPECT_NE(err.find("LSP_Render: " + spoiled.reason), std::string::npos) << err;
    // The scene's image must be unchanged, even when the failing render was aimed at another path.
    EXPECT_TRUE(ReadFileBytes(scene.file) == before);
}

// A camera of its own that renders into path.
Spoiled CameraInto(Scene& s, const std::string& path, const std::string& problem)
{
    // A new imager with its own camera. The scene's file is not this camera's target, yet the test
    // still checks that it stays unchanged.
    LfIdent imager = NewWith(lf().LSP_NewImager, s.proxy, "tga-saver", {"file", path.c_str()});
    lf().LSP_ImagerBegin(s.proxy, imager);
    LfIdent camera = NewWith(lf().LSP_NewCamera, s.proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
    lf().LSP_ImagerEnd(s.proxy);
    // For example, a path ending "/missing/out.tga" with the problem "the folder does not exist"
    // gives the reason 'could not write "…/missing/out.tga": the folder does not exist'.
    return {camera, path, "could not write \"" + path + "\": " + problem};
}

// Adds a second sphere inside a material block of material, which is not one.
Spoiled AddInsideMaterialBlock(Scene& s, LfIdent material, const std::string& named)
{
    // The material block is refused with 0, yet it stays open. AddObject inside it and MaterialEnd
    // succeed, and the bad block is reported only when the scene's camera renders.
    LfIdent sphere = NewWith(lf().LSP_NewObject, s.proxy, "sphere", {"radius", 0.5});
    EXPECT_EQ(lf().LSP_MaterialBegin(s.proxy, material), 0);
    EXPECT_EQ(lf().LSP_AddObject(s.proxy, sphere), 1);
    EXPECT_EQ(lf().LSP_MaterialEnd(s.proxy), 1) << "the refused block is still open and closes";
    // The scene's own camera and file are returned, so the failing render targets the very image
    // that must stay unchanged.
    return {s.camera, s.file,
            "the material does not exist (a material block " + named + "); nothing was rendered and \"" + s.file +
                "\" is left as it was"};
}

std::vector<ConsoleCase> ConsoleCases()
{
    return {
        {"material block names no material", [](Scene& s) { return AddInsideMaterialBlock(s, 0, "names no material"); }},
        {"material block names a light",
         [](Scene& s) {
             // The light's identifier goes into the reason. For a light with identifier 5, the
             // expected text is "names 5, which is not a material".
             return AddInsideMaterialBlock(s, s.light, "names " + std::to_string(s.light) + ", which is not a material");
         }},
        {"folder missing",
         [](Scene& s) { return CameraInto(s, s.folder + "/missing/out.tga", "the folder does not exist"); }},
        {"a file where a folder should be",
         [](Scene& s) { return CameraInto(s, s.file + "/out.tga", "a part of the path is not a folder"); }},
        {"a folder where the image should be",
         [](Scene& s) {
             // A folder named like the image, so that creating the file at that path meets a
             // folder.
             std::filesystem::create_directory(s.folder + "/sub.tga");
             return CameraInto(s, s.folder + "/sub.tga", "a folder of that name is in the way");
         }},
        {"read-only folder",
         [](Scene& s) {
             // The superuser writes into any folder of its own; the system's attribute
             // folder refuses even it.
             std::string folder = s.folder + "/locked";
             std::filesystem::create_directory(folder);
             // Only the owner's read and execute permissions are kept: the folder can be listed
             // and entered but not written.
             std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
             // geteuid gives the effective user, which is the one the permission check applies to.
             if (geteuid() == 0)
                 folder = "/sys";
             return CameraInto(s, folder + "/out.tga", "read-only folder");
         }},
    };
}

// Each row's name, passed through TestName, becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Table, RenderFailure, testing::ValuesIn(ConsoleCases()), [](const auto& info) { return TestName(info.param.name); });

TEST(BadInputFiles, ImagesBeyondTheTextureMemoryAreRefused)
{
    std::string folder = TempFolder();
    std::string map = folder + "/big.png";
    // The map is made with the convert command. ASSERT, because without the file both checks would
    // fail for the wrong reason.
    ASSERT_EQ(std::system(("convert -size 400x400 xc:gray '" + map + "'").c_str()), 0);
    // 400 x 400 texels take 1.9 MB decoded: a 1 MB scene refuses them, the default takes them.
    LfHandle small = lf().CreateLocalSceneProxyTextureMemory(1);
    LfHandle normal = lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    // 0 is the refused identifier, so the 1 MB proxy refuses the map when the material is made,
    // not later at a render.
    EXPECT_EQ(NewWith(lf().LSP_NewMaterial, small, "matte", {"color", V3{1, 1, 1}, "diffuse-map", map.c_str()}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("does not fit in the texture memory"), std::string::npos) << err;
    // The same material on a default proxy is accepted, so the refusal above comes from the budget
    // and not from the image.
    EXPECT_NE(NewWith(lf().LSP_NewMaterial, normal, "matte", {"color", V3{1, 1, 1}, "diffuse-map", map.c_str()}), 0u);
    lf().DestroyLocalSceneProxy(small);
    lf().DestroyLocalSceneProxy(normal);
}

// The arguments of a call with a forged handle: the handle in every place of a handle or an
// identifier (both uint32_t), harmless values elsewhere (buffers large enough for any entry).
// A parameter of a new type does not compile until it has a value here.
constexpr LfHandle kForged = 0xFFFFFFFF;
// Not const, matching the buffers that entries taking const double* read from.
double gForgedNumbers[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Receives whatever an entry with a double* parameter writes.
double gForgedOut[16];
const int32_t gForgedInts[4] = {0, 0, 0, 0};

// Maps each parameter type to a value. Every uint32_t gets kForged, so every handle or identifier
// slot of an entry is forged at once. The static_assert depends on T, so it fires only for a type
// with no branch here.
template <class T> T ForgedArgument()
{
    if constexpr (std::is_same_v<T, uint32_t>)
        return kForged;
    else if constexpr (std::is_same_v<T, int32_t>)
        return 1;
    else if constexpr (std::is_same_v<T, double>)
        return 1.0;
    else if constexpr (std::is_same_v<T, const char*>)
        return "x";
    else if constexpr (std::is_same_v<T, const double*>)
        return gForgedNumbers;
    else if constexpr (std::is_same_v<T, double*>)
        return gForgedOut;
    else if constexpr (std::is_same_v<T, const int32_t*>)
        return gForgedInts;
    else
        static_assert(sizeof(T) == 0, "give this parameter type a value for the forged call");
}

// One entry of the service's list, called with a forged handle.
struct ForgedCall {
    // The entry's name, used both to match the two lists below and to look for it in its message.
    const char* name;
    bool takesHandle; // a handle or identifier among its parameters
    std::function<int64_t()> call;
};

// The fold is true when any parameter is uint32_t, and false for an entry with no parameters. For
// example, an entry taking (uint32_t, int32_t) counts as taking a handle and is called as
// entry(kForged, 1).
template <class R, class... A> ForgedCall Forge(const char* name, R (*entry)(A...))
{
    // An integral result can be widened to int64_t and compared with 0 or -1.
    static_assert(std::is_integral_v<R>, "every entry gives a result");
    return {name, (std::is_same_v<A, uint32_t> || ...),
            [entry] { return static_cast<int64_t>(entry(ForgedArgument<A>()...)); }};
}

// Entries that take no handle: they make one (a stream from a path, a proxy with a budget).
const std::set<std::string> kTakesNoHandle = {
    "CreateLocalSceneProxy", "CreateArgList",        "CreateTransform",  "CreateNTransform",
    "CreateLfVector3Array",  "CreateLfVector2Array", "CreateLfIntArray", "CreateFileIOAStream",
    "CreateLocalSceneProxyTextureMemory",
};
// The entries that answer a refusal with -1 (0 is an answer of theirs); every other gives 0.
const std::map<std::string, int64_t> kRefusedWith = {{"AL_GetSize", -1}, {"TRS_Equal", -1}, {"NTRS_Equal", -1}};

// Every entry of the list that takes a handle refuses a forged one with its failure result
// and one line on standard error that names the entry; every other is one known to take none.
TEST(BadInputHandles, EveryEntryRefusesAForgedHandle)
{
    const LfApi& a = lf();
    std::vector<ForgedCall> calls;
// LF_ENTRIES applies LF_FORGE to every entry. #name gives the entry's name as text and a.name its
// pointer. The level argument is not used here.
#define LF_FORGE(name, level) calls.push_back(Forge(#name, a.name));
    LF_ENTRIES(LF_FORGE)
#undef LF_FORGE
    std::set<std::string> names;
    // The set lets the two hand-kept lists be checked against the real entries, so a renamed or
    // removed entry cannot linger in them unnoticed.
    for (const ForgedCall& c : calls)
        names.insert(c.name);
    for (const auto& listed : kTakesNoHandle)
        EXPECT_TRUE(names.count(listed)) << listed << " is in the list of entries without a handle, not in the service's";
    for (const auto& [listed, result] : kRefusedWith)
        EXPECT_TRUE(names.count(listed)) << listed << " is in the list of refusals, not in the service's";

    // Entries that take no handle are not called, since they would create objects; they only have
    // to be listed. Every other entry is called with forged arguments.
    for (const ForgedCall& c : calls) {
        if (!c.takesHandle) {
            EXPECT_TRUE(kTakesNoHandle.count(c.name)) << c.name << " takes no handle: list it with those that take none";
            continue;
        }
        EXPECT_FALSE(kTakesNoHandle.count(c.name)) << c.name << " takes a handle but is listed with those that take none";
        const auto refused = kRefusedWith.find(c.name);
        testing::internal::CaptureStderr();
        const int64_t result = c.call();
        const std::string err = testing::internal::GetCapturedStderr();
        // The expected result is -1 for the entries in kRefusedWith and 0 for every other.
        EXPECT_EQ(result, refused == kRefusedWith.end() ? 0 : refused->second) << c.name;
        // Exactly one newline: the refusal is one line, not silence and not several messages.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_NE(err.find(c.name), std::string::npos) << c.name << ": " << err;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Compiled only on x86, where the x87 and SSE control words are read and set directly.
TEST(BadInputFloatingPoint, EntriesLeaveTheCallersTrapsAndFlagsAlone)
{
    // A caller with division by zero and overflow trapping, as the program has while the
    // service is unloaded: rendering and refused calls raise no signal, and the caller's
    // control words come back as they were.
    fpu_control_t savedX87;
    _FPU_GETCW(savedX87);
    unsigned savedCsr = _mm_getcsr();
    // Sticky flags left by earlier tests are cleared, so the flags start from nothing.
    std::feclearexcept(FE_ALL_EXCEPT);
    fpu_control_t armed = 0x1333;
    _FPU_SETCW(armed);
    _mm_setcsr((savedCsr & ~0x1F80u) | 0x1980u); // zero divide and overflow unmasked
    // The control words are read back after setting them, so the later comparison is against what
    // the registers really hold rather than the values written.
    fpu_control_t x87Before;
    _FPU_GETCW(x87Before);
    unsigned csrBefore = _mm_getcsr();

    // Renders a 40x40 image into a fresh folder with the traps armed.
    PreviewScene scene;
    scene.file = TempFolder() + "/fp.tga";
    scene.width = scene.height = 40;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int32_t rendered = RenderPreview(scene);
    LfHandle t = lf().CreateTransform();
    // Inverting the zero matrix is a call where a division by zero could arise inside the service
    // while the caller's traps are armed.
    int32_t inverted = lf().TRS_Zero(t) + lf().TRS_Invert(t);
    lf().DestroyTransform(t);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    fpu_control_t x87After;
    _FPU_GETCW(x87After);
    unsigned csrAfter = _mm_getcsr();
    // The saved words are restored before the expectations, so a failure here does not leave later
    // tests running with traps armed.
    _FPU_SETCW(savedX87);
    _mm_setcsr(savedCsr);
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(inverted, 1); // Zero succeeds, Invert of the zero matrix is refused
    EXPECT_EQ(x87After, x87Before);
    EXPECT_EQ(csrAfter, csrBefore);
}
#endif

} // namespace
