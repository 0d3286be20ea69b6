/*
 * Loads the renderer service once and gives the tests small helpers around it: argument lists
 * built from typed values, New entries called with a list that lives only for the call, and the
 * preview scene rendered through a fresh proxy. Images are read back by having ImageMagick's
 * convert write a binary PPM beside them. Test files go under one folder per run, made on the
 * first TempFolder call and removed by a global test environment once every test has run.
 */
#include "LfApi.h"

#include "LfPreviewScene.h"

#include "ServiceLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

const LfApi& Lf()
{
    // A failure raises, and the test that asked fails naming the module or the entry; the
    // next test tries again.
    static const LfApi api = service_loader::Load<LfApi>(LFWRAPPER_PATH);
    return api;
}

LfHandle MakeList(const std::vector<Arg>& values)
{
    const LfApi& lf = Lf();
    LfHandle list = lf.CreateArgList();
    for (const Arg& v : values) {
        // Each value is matched against the variant's alternatives and added with the matching
        // AL_Add call, so the list keeps the order of values.
        if (auto s = std::get_if<const char*>(&v))
            lf.AL_Add_String(list, *s);
        else if (auto i = std::get_if<int32_t>(&v))
            lf.AL_Add_Int(list, *i);
        else if (auto d = std::get_if<double>(&v))
            lf.AL_Add_Float(list, *d);
        else if (auto p = std::get_if<V3>(&v)) {
            // AL_Add_Vector3 takes a pointer to three doubles, so the V3 is laid out as an array
            // first.
            double xyz[3] = {p->x, p->y, p->z};
            lf.AL_Add_Vector3(list, xyz);
        }
    }
    return list;
}

LfIdent NewWith(LfIdent (*entry)(LfHandle, const char*, LfHandle), LfHandle proxy, const char* type,
                const std::vector<Arg>& values)
{
    // The list exists only around the entry call and is destroyed whatever the entry returns.
    LfHandle list = MakeList(values);
    LfIdent id = entry(proxy, type, list);
    Lf().DestroyArgList(list);
    return id;
}

int32_t RenderPreview(const PreviewScene& scene)
{
    const LfApi& lf = Lf();
    LfHandle proxy = lf.CreateLocalSceneProxy();
    // The callback makes the scene's material from the PreviewScene's type and arguments;
    // BuildPreviewScene returns the camera identifier that LSP_Render then needs.
    LfIdent camera = lfwrapper::BuildPreviewScene(lf, proxy, scene.file.c_str(), [&] {
        return NewWith(lf.LSP_NewMaterial, proxy, scene.materialType.c_str(), scene.materialArgs);
    });
    int32_t result = lf.LSP_Render(proxy, camera, scene.width, scene.height);
    lf.DestroyLocalSceneProxy(proxy);
    return result;
}

Picture ReadPicture(const std::string& path)
{
    Picture picture;
    std::string ppm = path + ".ppm";
    // The depth 8 option keeps the PPM's maximum value at 255, which the header check below
    // requires.
    std::string command = "convert '" + path + "' -depth 8 'ppm:" + ppm + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ImageMagick cannot read " << path;
        return picture;
    }
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    // Skips the single whitespace byte that ends the PPM header, so the read below starts at the
    // first pixel byte.
    in.get();
    if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0) {
        ADD_FAILURE() << "unexpected conversion of " << path << ": " << magic;
        return Picture{};
    }
    // Three bytes per pixel: a 200x150 image reads 90000 bytes.
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    fs::remove(ppm);
    return picture;
}

namespace {

// The tests' files live under one folder of this run, removed when the run ends.
fs::path RunFolder()
{
    // The process id in the name keeps simultaneous runs apart; any folder left under the same
    // name is emptied before use.
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("lfwrapper-tests-" + std::to_string(::getpid()));
        fs::remove_all(f);
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

class RemoveRunFolder : public testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(RunFolder(), ignored);
    }
};

// Registration happens during static initialisation, before any test runs; the pointer is kept
// only so that the call is made.
const auto* const kRemoveRunFolder = testing::AddGlobalTestEnvironment(new RemoveRunFolder);

} // namespace

std::string TestName(const std::string& name)
{
    std::string out = name;
    // For example "glass ball/2" becomes "glass_ball_2".
    for (char& ch : out)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return out;
}

std::string TempFolder()
{
    // The counter is shared by all tests, so two calls in one test get distinct folders, such as
    // "Render.X-0" then "Render.X-1".
    static int counter = 0;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised test names can hold "/", replaced so the name stays one folder component;
    // outside a test the name is "suite".
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "suite";
    for (char& c : name)
        if (c == '/')
            c = '_';
    fs::path folder = RunFolder() / (name + "-" + std::to_string(counter++));
    fs::create_directories(folder);
    return folder.string();
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path)
{
    return fs::is_regular_file(path);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
