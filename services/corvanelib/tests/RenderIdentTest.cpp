// GetRenderIdent against the real renderer service, loaded into the process as the host
// loads it.
#include "LfWrapper.h"
#include "Service.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

namespace {

#define LF_ENTRIES(X)                                                                     \
    X(CreateLocalSceneProxy) X(DestroyLocalSceneProxy) X(LSP_Render) X(LSP_AddObject)     \
    X(LSP_LightOn) X(LSP_ImagerBegin) X(LSP_ImagerEnd) X(LSP_MaterialBegin)               \
    X(LSP_MaterialEnd) X(LSP_NewCamera) X(LSP_NewImager) X(LSP_NewObject) X(LSP_NewLight) \
    X(CreateArgList) X(DestroyArgList) X(AL_Add_String) X(AL_Add_Vector3) X(AL_Add_Int)   \
    X(AL_Add_Float) X(CreateFileIOAStream) X(DestroyFileIOAStream) X(ASCIIServer)

struct Renderer {
#define LF_MEMBER(name) decltype(&::name) name = nullptr;
    LF_ENTRIES(LF_MEMBER)
#undef LF_MEMBER
    void* module = nullptr;

    static Renderer& Get() {
        static Renderer renderer = [] {
            Renderer r;
            r.module = dlopen(LFWRAPPER_PATH, RTLD_NOW | RTLD_LOCAL);
            if (!r.module) return r;
#define LF_RESOLVE(name) r.name = reinterpret_cast<decltype(r.name)>(dlsym(r.module, #name));
            LF_ENTRIES(LF_RESOLVE)
#undef LF_RESOLVE
            return r;
        }();
        return renderer;
    }

    // An argument list of name/value pairs, destroyed at the end of the statement.
    struct Args {
        Renderer& r;
        LfHandle list;
        explicit Args(Renderer& renderer) : r(renderer), list(renderer.CreateArgList()) {}
        ~Args() { r.DestroyArgList(list); }
        Args& Vector(const char* name, double x, double y, double z) {
            const double v[3] = {x, y, z};
            r.AL_Add_String(list, name);
            r.AL_Add_Vector3(list, v);
            return *this;
        }
        Args& Number(const char* name, double value) {
            r.AL_Add_String(list, name);
            r.AL_Add_Float(list, value);
            return *this;
        }
        Args& Text(const char* name, const std::string& value) {
            r.AL_Add_String(list, name);
            r.AL_Add_String(list, value.c_str());
            return *this;
        }
    };
};

// The pixel at the centre of a true-color TGA written by the renderer, as (r, g, b).
std::vector<int> CentrePixel(const std::string& path) {
    const std::string d = ReadAll(path);
    if (d.size() < 18 || d[2] != 2) return {};
    const int w = static_cast<unsigned char>(d[12]) | static_cast<unsigned char>(d[13]) << 8;
    const int h = static_cast<unsigned char>(d[14]) | static_cast<unsigned char>(d[15]) << 8;
    const int bytes = static_cast<unsigned char>(d[16]) / 8;
    const std::size_t at = 18 + static_cast<unsigned char>(d[0]) +
                           (static_cast<std::size_t>(h / 2) * w + w / 2) * bytes;
    if (at + 3 > d.size()) return {};
    return {static_cast<unsigned char>(d[at + 2]), static_cast<unsigned char>(d[at + 1]),
            static_cast<unsigned char>(d[at])};
}

class RenderIdentTest : public ::testing::Test {
protected:
    Service& s = Service::Get();
    Renderer& r = Renderer::Get();
    TempFolder folder;
    LfHandle proxy = 0;

    void SetUp() override {
        ASSERT_NE(r.module, nullptr) << dlerror();
        proxy = r.CreateLocalSceneProxy();
        ASSERT_NE(proxy, 0u);
    }
    void TearDown() override { r.DestroyLocalSceneProxy(proxy); }

    // The host's preview scene around a material; renders and gives the centre pixel.
    std::vector<int> Render(LfIdent material) {
        const LfIdent light = r.LSP_NewLight(
            proxy, "point", Renderer::Args(r).Vector("position", 4, -3.5, 4.5).Vector("color", 100, 100, 100).list);
        r.LSP_LightOn(proxy, light);
        r.LSP_MaterialBegin(proxy, material);
        const LfIdent sphere = r.LSP_NewObject(proxy, "sphere", Renderer::Args(r).Number("radius", 2).list);
        Renderer::Args engine(r);
        r.AL_Add_String(engine.list, "surfaces");
        r.AL_Add_Int(engine.list, static_cast<int32_t>(sphere));
        r.LSP_AddObject(proxy, r.LSP_NewObject(proxy, "surface-engine", engine.list));
        r.LSP_MaterialEnd(proxy);
        const std::string image = folder.File("out.tga");
        const LfIdent imager = r.LSP_NewImager(proxy, "tga-saver", Renderer::Args(r).Text("file", image).list);
        r.LSP_ImagerBegin(proxy, imager);
        const LfIdent camera = r.LSP_NewCamera(
            proxy, "pinhole", Renderer::Args(r).Vector("eye", 4, 0, 3).Vector("aim", 0, 0, 0).list);
        r.LSP_ImagerEnd(proxy);
        testing::internal::CaptureStdout(); // the renderer's progress line
        EXPECT_EQ(r.LSP_Render(proxy, camera, 48, 48), 1);
        testing::internal::GetCapturedStdout();
        return CentrePixel(image);
    }

    // The proxy's scene in the renderer's text form.
    std::string SceneText() {
        const std::string path = folder.File("scene.txt");
        const LfHandle stream = r.CreateFileIOAStream(path.c_str(), "w");
        EXPECT_EQ(r.ASCIIServer(proxy, stream), 1);
        r.DestroyFileIOAStream(stream);
        return ReadAll(path);
    }
};

TEST_F(RenderIdentTest, TheMaterialWithItsAssignedColorRendersInTheScene) {
    const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", kPlasticText).c_str());
    ASSERT_NE(library, 0u);
    // A blue assigned with comma decimal marks, as a host in such a locale sends it.
    ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "0,100 0,200 0,900"), 1);
    const LfIdent material = s.GetRenderIdent(library, proxy);
    s.CloseLibrary(library);
    ASSERT_NE(material, 0u);
    const std::string scene = SceneText();
    EXPECT_THAT(scene, HasSubstr("\"plastic\""));
    EXPECT_THAT(scene, HasSubstr("\"color\" v0.1,0.2,0.9 "));
    const std::vector<int> centre = Render(material);
    ASSERT_EQ(centre.size(), 3u);
    EXPECT_GT(centre[2], centre[0] + 40) << centre[0] << " " << centre[1] << " " << centre[2];
    EXPECT_GT(centre[2], centre[1]);
}

TEST_F(RenderIdentTest, ValuesAreClampedIntoTheirRange) {
    const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", kPlasticText).c_str());
    ASSERT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "7 -2 0.5"), 1);
    ASSERT_NE(s.GetRenderIdent(library, proxy), 0u);
    s.CloseLibrary(library);
    const std::string scene = SceneText();
    EXPECT_THAT(scene, HasSubstr("\"color\" v1,0,0.5 "));
}

TEST_F(RenderIdentTest, AMaterialWithoutColorRefusesTheAssignmentButStillRenders) {
    const std::string text =
        "corvane-material 1\nname: Gold\nrender metal\n  color: 1 0.77 0.34\n  roughness: 0.3\n";
    const CvnLibrary library = s.OpenLibrary(folder.Write("gold.cvmat", text).c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.AssignParameterValue(library, "Color", "@vc3", "1.0 1.0 1.0"), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("has no parameter \"Color\""));
    const LfIdent material = s.GetRenderIdent(library, proxy);
    s.CloseLibrary(library);
    ASSERT_NE(material, 0u);
    EXPECT_EQ(Render(material).size(), 3u);
}

TEST_F(RenderIdentTest, DiffuseMapsAreFoundBesideTheFileAndAMissingOneIsLeftOut) {
    const std::string text = std::string(kPlasticText) + "  diffuse-map: textures/map.tga\n";
    const std::string file = folder.Write("mapped.cvmat", text);
    // A 1 x 1 green TGA as the map.
    const char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, '\xFF', 0};
    folder.Write("textures/map.tga", std::string(tga, sizeof tga));
    const CvnLibrary library = s.OpenLibrary(file.c_str());
    ASSERT_NE(s.GetRenderIdent(library, proxy), 0u);
    EXPECT_THAT(SceneText(), HasSubstr(folder.File("textures/map.tga")));

    std::filesystem::remove(folder.File("textures/map.tga"));
    testing::internal::CaptureStderr();
    EXPECT_NE(s.GetRenderIdent(library, proxy), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("does not exist"));
    s.CloseLibrary(library);
}

TEST_F(RenderIdentTest, AnUnknownProxyGivesNoMaterial) {
    const CvnLibrary library = s.OpenLibrary(folder.Write("m.cvmat", kPlasticText).c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.GetRenderIdent(library, proxy ^ 0x00FF0000u), 0u);
    EXPECT_EQ(s.GetRenderIdent(library, 0), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("GetRenderIdent"));
    s.CloseLibrary(library);
}

} // namespace
