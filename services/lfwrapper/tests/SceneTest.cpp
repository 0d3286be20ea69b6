// Argument lists and arrays, the scene's text form, the exported names, and what the
// scene's other elements and blocks do to the image.
#include "LfApi.h"
#include "support/ServiceExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

const LfApi& lf() { return Lf(); }

// The text of a proxy's scene, through a writing stream.
std::string SceneText(LfHandle proxy)
{
    std::string path = TempFolder() + "/scene.txt";
    LfHandle stream = lf().CreateFileIOAStream(path.c_str(), "w");
    EXPECT_NE(stream, 0u);
    EXPECT_EQ(lf().ASCIIServer(proxy, stream), 1);
    EXPECT_EQ(lf().DestroyFileIOAStream(stream), 1);
    return ReadFileBytes(path);
}

TEST(ArgLists, KeepTheirValuesInOrderWithTheirKinds)
{
    LfHandle list = lf().CreateArgList();
    EXPECT_EQ(lf().AL_GetSize(list), 0);
    double xyz[3] = {4, -3.5, 4.5};
    lf().AL_Add_String(list, "position");
    lf().AL_Add_Vector3(list, xyz);
    lf().AL_Add_String(list, "color");
    lf().AL_Add_Int(list, 7);                  // an integer where a vector belongs:
    EXPECT_EQ(lf().AL_GetSize(list), 4);
    // The values are kept; the light refuses the integer as its color.
    LfHandle proxy = lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(lf().LSP_NewLight(proxy, "point", list), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"color\" expects a vector, found an integer"),
              std::string::npos);
    // Reset empties; Compactify keeps the values.
    EXPECT_EQ(lf().AL_Reset(list), 1);
    EXPECT_EQ(lf().AL_GetSize(list), 0);
    double white[3] = {1, 1, 1};
    lf().AL_Add_String(list, "color");
    lf().AL_Add_Vector3(list, white);
    lf().AL_Add_String(list, "specular");
    lf().AL_Add_Int(list, 1);                  // an integer serves as a number
    lf().AL_Add_String(list, "roughness");
    lf().AL_Add_Float(list, 0.25);
    lf().AL_Add_String(list, "diffuse-map");
    EXPECT_EQ(lf().AL_Compactify(list), 1);
    EXPECT_EQ(lf().AL_GetSize(list), 7);
    lf().AL_Reset(list);
    lf().AL_Add_String(list, "color");
    lf().AL_Add_Vector3(list, white);
    lf().AL_Add_String(list, "specular");
    lf().AL_Add_Int(list, 1);
    lf().AL_Add_String(list, "roughness");
    lf().AL_Add_Float(list, 0.25);
    EXPECT_EQ(lf().LSP_NewMaterial(proxy, "plastic", list), 1u);
    lf().DestroyArgList(list);
    // The scene keeps a copy: the list is gone, the material is written as it was given.
    EXPECT_EQ(SceneText(proxy),
              "lfscene 1\nnew material 1 \"plastic\" \"color\" v1,1,1 \"specular\" i1 \"roughness\" f0.25\n");
    lf().DestroyLocalSceneProxy(proxy);
}

TEST(ArgLists, TakeCopiesOfArrays)
{
    LfHandle points = lf().CreateLfVector3Array(), uvs = lf().CreateLfVector2Array(), tris = lf().CreateLfIntArray();
    double p[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    double t[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    int32_t idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(lf().V3A_CopyFromOstrelArray(points, p, 4), 1);
    ASSERT_EQ(lf().V2A_CopyFromOstrelArray(uvs, t, 4), 1);
    ASSERT_EQ(lf().VIA_CopyFromOstrelArray(tris, idx, 6), 1);
    LfHandle list = lf().CreateArgList();
    lf().AL_Add_String(list, "points");
    lf().AL_Add_Vector3Array(list, points);
    lf().AL_Add_String(list, "triangles");
    lf().AL_Add_IntArray2(list, 3, tris); // the first triangle only
    lf().AL_Add_String(list, "uvs");
    lf().AL_Add_Vector2Array2(list, 4, uvs);
    EXPECT_EQ(lf().AL_GetSize(list), 6);
    // Changing or destroying the arrays afterwards does not reach the list.
    lf().VIA_CopyFromOstrelArray(tris, idx, 0);
    lf().DestroyLfVector3Array(points);
    LfHandle proxy = lf().CreateLocalSceneProxy();
    EXPECT_EQ(lf().LSP_NewObject(proxy, "mesh", list), 1u);
    EXPECT_EQ(SceneText(proxy), "lfscene 1\nnew object 1 \"mesh\" \"points\" V3:-1,-1,0,1,-1,0,1,1,0,-1,1,0 "
                                "\"triangles\" I:0,1,2 \"uvs\" V2:0,0,1,0,1,1,0,1\n");
    lf().DestroyArgList(list);
    lf().DestroyLfVector2Array(uvs);
    lf().DestroyLfIntArray(tris);
    lf().DestroyLocalSceneProxy(proxy);
}

TEST(SceneText, WritingAndReadingBackGivesTheSameImage)
{
    std::string folder = TempFolder();
    // The preview scene, written as text.
    LfHandle proxy = lf().CreateLocalSceneProxy();
    LfIdent light = NewWith(lf().LSP_NewLight, proxy, "point", {"position", V3{4, -3.5, 4.5}, "color", V3{100, 100, 100}});
    lf().LSP_LightOn(proxy, light);
    LfIdent material = NewWith(lf().LSP_NewMaterial, proxy, "plastic", {"color", V3{0.9, 0.3, 0.1}, "roughness", 0.3});
    lf().LSP_MaterialBegin(proxy, material);
    LfIdent sphere = NewWith(lf().LSP_NewObject, proxy, "sphere", {"radius", 2.0});
    LfIdent engine = NewWith(lf().LSP_NewObject, proxy, "surface-engine", {"surfaces", static_cast<int32_t>(sphere)});
    LfHandle t = lf().CreateTransform();
    double shift[3] = {0, 0.5, 0};
    lf().TRS_Translation(t, shift);
    lf().LSP_TransformBegin(proxy, t);
    lf().LSP_AddObject(proxy, engine);
    lf().LSP_TransformEnd(proxy);
    lf().DestroyTransform(t);
    lf().LSP_MaterialEnd(proxy);
    std::string file = folder + "/first.tga", text = folder + "/scene.txt";
    LfIdent imager = NewWith(lf().LSP_NewImager, proxy, "tga-saver", {"file", file.c_str()});
    lf().LSP_ImagerBegin(proxy, imager);
    LfIdent camera = NewWith(lf().LSP_NewCamera, proxy, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
    lf().LSP_ImagerEnd(proxy);
    LfHandle out = lf().CreateFileIOAStream(text.c_str(), "w");
    ASSERT_EQ(lf().ASCIIServer(proxy, out), 1);
    EXPECT_FALSE(FileExists(text)); // the file appears when the stream is closed
    ASSERT_EQ(lf().DestroyFileIOAStream(out), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(lf().LSP_Render(proxy, camera, 60, 60), 1);

    // Read into a proxy that already holds an element: identifiers are mapped.
    LfHandle copy = lf().CreateLocalSceneProxy();
    NewWith(lf().LSP_NewPattern, copy, "checker", {});
    LfHandle in = lf().CreateFileIOAStream(text.c_str(), "r");
    ASSERT_EQ(lf().ASCIIServer(copy, in), 1);
    lf().DestroyFileIOAStream(in);
    std::string first = ReadFileBytes(file);
    std::remove(file.c_str());
    // The camera, the seventh element of the text, is the eighth of the copy; its imager
    // writes the same path.
    ASSERT_EQ(lf().LSP_Render(copy, camera + 1, 60, 60), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first.size(), 18u + 60 * 60 * 3);
    EXPECT_TRUE(ReadFileBytes(file) == first);
    lf().DestroyLocalSceneProxy(proxy);
    lf().DestroyLocalSceneProxy(copy);
}

TEST(SceneText, AFaultyTextChangesNothing)
{
    std::string path = TempFolder() + "/bad.txt";
    std::ofstream(path) << "lfscene 1\nnew object 1 \"sphere\" \"radius\" f2\nadd-object 1\nadd-object 5\n";
    LfHandle proxy = lf().CreateLocalSceneProxy();
    LfHandle in = lf().CreateFileIOAStream(path.c_str(), "r");
    testing::internal::CaptureStderr();
    EXPECT_EQ(lf().ASCIIServer(proxy, in), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 4: element 5 was not made earlier"), std::string::npos) << err;
    EXPECT_EQ(SceneText(proxy), "lfscene 1\n");
    lf().DestroyFileIOAStream(in);
    lf().DestroyLocalSceneProxy(proxy);
}

TEST(Exports, AreExactlyTheEntries)
{
    ExpectExportsExactly(LFWRAPPER_PATH, lfwrapper::kEntryNames);
}

// Renders a small scene of the preview's light and camera with the given objects.
class Features : public testing::Test {
protected:
    void SetUp() override
    {
        proxy_ = lf().CreateLocalSceneProxy();
        light_ = NewWith(lf().LSP_NewLight, proxy_, "point", {"position", V3{4, -3.5, 4.5}, "color", V3{100, 100, 100}});
        lf().LSP_LightOn(proxy_, light_);
        sphere_ = NewWith(lf().LSP_NewObject, proxy_, "sphere", {"radius", 2.0});
        engine_ = NewWith(lf().LSP_NewObject, proxy_, "surface-engine", {"surfaces", static_cast<int32_t>(sphere_)});
        file_ = TempFolder() + "/f.tga";
    }
    void TearDown() override { lf().DestroyLocalSceneProxy(proxy_); }
    // A fresh scene in place of this one: the light, the sphere and the engine, nothing added.
    void Restart()
    {
        lf().DestroyLocalSceneProxy(proxy_);
        SetUp();
    }
    // Adds the sphere in a white matte material under a checker pattern of red and blue
    // squares, with the material's further arguments.
    void AddCheckeredSphere(const std::vector<Arg>& more = {})
    {
        LfIdent checker = NewWith(lf().LSP_NewPattern, proxy_, "checker",
                                  {"color1", V3{1, 0, 0}, "color2", V3{0, 0, 1}, "scale", 4.0});
        std::vector<Arg> args = {"color", V3{1, 1, 1}, "pattern", static_cast<int32_t>(checker)};
        args.insert(args.end(), more.begin(), more.end());
        LfIdent material = NewWith(lf().LSP_NewMaterial, proxy_, "matte", args);
        ASSERT_NE(material, 0u);
        lf().LSP_MaterialBegin(proxy_, material);
        lf().LSP_AddObject(proxy_, engine_);
        lf().LSP_MaterialEnd(proxy_);
    }
    Picture Render()
    {
        LfIdent imager = NewWith(lf().LSP_NewImager, proxy_, "tga-saver", {"file", file_.c_str()});
        lf().LSP_ImagerBegin(proxy_, imager);
        LfIdent camera = NewWith(lf().LSP_NewCamera, proxy_, "pinhole", {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}});
        lf().LSP_ImagerEnd(proxy_);
        testing::internal::CaptureStdout();
        EXPECT_EQ(lf().LSP_Render(proxy_, camera, 100, 100), 1);
        testing::internal::GetCapturedStdout();
        return ReadPicture(file_);
    }
    LfHandle proxy_ = 0;
    LfIdent light_ = 0, sphere_ = 0, engine_ = 0;
    std::string file_;
};

double MeanLuma(const Picture& p, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += p.Luma(x, y);
    return sum / ((x1 - x0) * (y1 - y0));
}

TEST_F(Features, LightsOffLeaveOnlyTheAmbient)
{
    lf().LSP_AddObject(proxy_, engine_);
    double lit = MeanLuma(Render(), 40, 40, 60, 60);
    lf().LSP_LightOff(proxy_, light_);
    double dark = MeanLuma(Render(), 40, 40, 60, 60);
    EXPECT_GT(lit, 120);
    EXPECT_GT(dark, 5);
    EXPECT_LT(dark, 60);
}

TEST_F(Features, LightBlocksChooseTheLightsOfAnObject)
{
    // Added inside the block of a light without power, the sphere is not lit by the
    // preview light, which is on.
    LfIdent other = NewWith(lf().LSP_NewLight, proxy_, "point", {"position", V3{0, 0, 10}, "color", V3{0, 0, 0}});
    lf().LSP_LightOn(proxy_, other);
    lf().LSP_LightBegin(proxy_, other);
    lf().LSP_AddObject(proxy_, engine_);
    lf().LSP_LightEnd(proxy_);
    EXPECT_LT(MeanLuma(Render(), 40, 40, 60, 60), 60);
}

TEST_F(Features, TransformBlocksMoveObjects)
{
    LfHandle t = lf().CreateTransform();
    double shift[3] = {0, 1, 0}; // toward the camera's right
    lf().TRS_Translation(t, shift);
    lf().LSP_TransformBegin(proxy_, t);
    lf().LSP_AddObject(proxy_, engine_);
    lf().LSP_TransformEnd(proxy_);
    lf().DestroyTransform(t);
    Picture p = Render();
    EXPECT_EQ(MeanLuma(p, 0, 45, 12, 55), 0);    // the left edge is now background
    EXPECT_GT(MeanLuma(p, 88, 45, 96, 55), 10);  // the sphere reaches further right
}

TEST_F(Features, TrimmersCutAndMeshesShow)
{
    LfIdent trimmer = NewWith(lf().LSP_NewTrimmer, proxy_, "plane", {"normal", V3{0, 0, 1}, "offset", 0.0});
    LfIdent half = NewWith(lf().LSP_NewObject, proxy_, "surface-engine",
                           {"surfaces", static_cast<int32_t>(sphere_), "trimmer", static_cast<int32_t>(trimmer)});
    lf().LSP_AddObject(proxy_, half);
    Picture cut = Render();
    // The upper half is gone: the camera looks into the open bowl from above.
    EXPECT_LT(MeanLuma(cut, 45, 12, 55, 18), 60);

    Restart();
    LfHandle points = lf().CreateLfVector3Array(), tris = lf().CreateLfIntArray();
    double p[12] = {0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1};
    int32_t idx[6] = {0, 1, 2, 0, 2, 3};
    lf().V3A_CopyFromOstrelArray(points, p, 4);
    lf().VIA_CopyFromOstrelArray(tris, idx, 6);
    LfHandle list = lf().CreateArgList();
    lf().AL_Add_String(list, "points");
    lf().AL_Add_Vector3Array(list, points);
    lf().AL_Add_String(list, "triangles");
    lf().AL_Add_IntArray(list, tris);
    LfIdent quad = lf().LSP_NewObject(proxy_, "mesh", list);
    lf().DestroyArgList(list);
    lf().DestroyLfVector3Array(points);
    lf().DestroyLfIntArray(tris);
    ASSERT_NE(quad, 0u);
    lf().LSP_AddObject(proxy_, quad);
    Picture square = Render();
    EXPECT_GT(MeanLuma(square, 45, 45, 55, 55), 40); // the square faces the camera at the centre
    EXPECT_EQ(MeanLuma(square, 0, 0, 10, 10), 0);
}

// Pixels of a square of the picture that pass a test of their color.
int CountPixels(const Picture& p, int x0, int y0, int x1, int y1, bool (*test)(const uint8_t* rgb))
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += test(p.At(x, y)) ? 1 : 0;
    return count;
}

bool Reddish(const uint8_t* c) { return c[0] > c[2] + 40; }
bool Bluish(const uint8_t* c) { return c[2] > c[0] + 40; }
// Green, which neither square of the checker reflects: only a white highlight has it.
bool Greenish(const uint8_t* c) { return c[1] > 100; }

// The checkered matte sphere, with or without a clear coat. A matte surface has no highlight
// of its own and the squares reflect no green: only the coat's white highlight has green in it.
TEST_F(Features, PatternsAndCoatsChangeTheSurface)
{
    auto checkered = [&](bool coat) {
        Restart();
        std::vector<Arg> args;
        if (coat) {
            LfIdent interface = NewWith(lf().LSP_NewInterface, proxy_, "clear-coat", {"ior", 1.5});
            EXPECT_NE(interface, 0u);
            args = {"interface", static_cast<int32_t>(interface)};
        }
        AddCheckeredSphere(args);
        return Render();
    };
    const Picture plain = checkered(false), coated = checkered(true);
    for (const Picture* p : {&plain, &coated}) {
        SCOPED_TRACE(p == &plain ? "without a coat" : "with a coat");
        EXPECT_GT(CountPixels(*p, 20, 20, 80, 80, Reddish), 200);
        EXPECT_GT(CountPixels(*p, 20, 20, 80, 80, Bluish), 200);
    }
    EXPECT_EQ(CountPixels(plain, 0, 0, 100, 100, Greenish), 0);
    EXPECT_GT(CountPixels(coated, 0, 0, 100, 100, Greenish), 10) << "the coat's highlight";
}

// A small ball close to the camera, in front of the checkered sphere, under a clear medium or
// not: opaque, it shows its own grey; clear, the red and blue squares behind it through itself.
TEST_F(Features, MediaLetTheSceneBehindShowThrough)
{
    auto behindABall = [&](bool clear) {
        Restart();
        AddCheckeredSphere();
        LfIdent small = NewWith(lf().LSP_NewObject, proxy_, "sphere", {"radius", 0.5});
        LfHandle t = lf().CreateTransform();
        double near[3] = {3, 0, 2.25};
        lf().TRS_Translation(t, near);
        lf().LSP_TransformBegin(proxy_, t);
        if (clear) {
            LfIdent glass = NewWith(lf().LSP_NewInterior, proxy_, "medium", {"ior", 1.3, "transparency", 1.0});
            EXPECT_NE(glass, 0u);
            lf().LSP_InteriorBegin(proxy_, glass);
        }
        lf().LSP_AddObject(proxy_, small);
        if (clear)
            lf().LSP_InteriorEnd(proxy_);
        lf().LSP_TransformEnd(proxy_);
        lf().DestroyTransform(t);
        return Render();
    };
    const Picture opaque = behindABall(false), clear = behindABall(true);
    // The ball covers the middle of the picture.
    auto colored = [](const Picture& p) {
        return CountPixels(p, 35, 35, 65, 65, Reddish) + CountPixels(p, 35, 35, 65, 65, Bluish);
    };
    EXPECT_EQ(colored(opaque), 0);
    EXPECT_GT(colored(clear), 300);
}

} // namespace
