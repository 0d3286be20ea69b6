// Figures of the renderer service: the preview scene from a new proxy to the file written,
// at 200x200 (with povray on the same scene beside it), 1000x1000 and 4000x4000, with the
// peak memory each size adds, and at 200x200 with a diffuse-mapped material. Prints
// figures; never fails.
#include "LfWrapper.h"
#include "platform/Module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entries {
    decltype(&CreateLocalSceneProxy) createProxy;
    decltype(&DestroyLocalSceneProxy) destroyProxy;
    decltype(&CreateArgList) createList;
    decltype(&DestroyArgList) destroyList;
    decltype(&AL_Add_String) addString;
    decltype(&AL_Add_Float) addFloat;
    decltype(&AL_Add_Int) addInt;
    decltype(&AL_Add_Vector3) addVector;
    decltype(&LSP_NewLight) newLight;
    decltype(&LSP_NewMaterial) newMaterial;
    decltype(&LSP_NewObject) newObject;
    decltype(&LSP_NewImager) newImager;
    decltype(&LSP_NewCamera) newCamera;
    decltype(&LSP_LightOn) lightOn;
    decltype(&LSP_MaterialBegin) materialBegin;
    decltype(&LSP_MaterialEnd) materialEnd;
    decltype(&LSP_AddObject) addObject;
    decltype(&LSP_ImagerBegin) imagerBegin;
    decltype(&LSP_ImagerEnd) imagerEnd;
    decltype(&LSP_Render) render;
};

const Entries* Lf()
{
    static const Entries* entries = [] () -> const Entries* {
        platform::ModuleHandle m = platform::LoadModule(LFWRAPPER_PATH);
        if (!m) {
            std::fprintf(stderr, "cannot load %s: %s\n", LFWRAPPER_PATH, platform::LastModuleError().c_str());
            return nullptr;
        }
        static Entries e;
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(platform::GetModuleEntry(m, name));
        };
        get(e.createProxy, "CreateLocalSceneProxy");
        get(e.destroyProxy, "DestroyLocalSceneProxy");
        get(e.createList, "CreateArgList");
        get(e.destroyList, "DestroyArgList");
        get(e.addString, "AL_Add_String");
        get(e.addFloat, "AL_Add_Float");
        get(e.addInt, "AL_Add_Int");
        get(e.addVector, "AL_Add_Vector3");
        get(e.newLight, "LSP_NewLight");
        get(e.newMaterial, "LSP_NewMaterial");
        get(e.newObject, "LSP_NewObject");
        get(e.newImager, "LSP_NewImager");
        get(e.newCamera, "LSP_NewCamera");
        get(e.lightOn, "LSP_LightOn");
        get(e.materialBegin, "LSP_MaterialBegin");
        get(e.materialEnd, "LSP_MaterialEnd");
        get(e.addObject, "LSP_AddObject");
        get(e.imagerBegin, "LSP_ImagerBegin");
        get(e.imagerEnd, "LSP_ImagerEnd");
        get(e.render, "LSP_Render");
        return &e;
    }();
    return entries;
}

std::string Folder()
{
    static const std::string folder = [] {
        fs::path f = fs::temp_directory_path() / ("renderer_bench_" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f.string();
    }();
    return folder;
}

// Wall and processor time a render (milliseconds) of every repetition, by what and size,
// for the summary.
struct Timing {
    std::vector<double> wall, cpu;
};
std::map<std::pair<std::string, int>, Timing>& Times()
{
    static std::map<std::pair<std::string, int>, Timing> times;
    return times;
}

struct Start {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

void Record(const char* what, int size, const Start& start, benchmark::IterationCount n)
{
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start.wall).count();
    double cpu = 1000.0 * static_cast<double>(std::clock() - start.cpu) / CLOCKS_PER_SEC;
    if (n > 0) {
        Times()[{what, size}].wall.push_back(wall / static_cast<double>(n));
        Times()[{what, size}].cpu.push_back(cpu / static_cast<double>(n));
    }
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The progress lines of thousands of renders would bury the figures: standard output goes
// to /dev/null while a benchmark runs.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

// The preview scene exactly as the program builds it, from a new proxy to the file written.
// With a map, the material is the sample library's brick wall: matte, white, a diffuse map.
bool RenderPreview(const Entries& lf, const std::string& file, int size, const char* map = nullptr)
{
    auto list = [&](auto&&... add) {
        LfHandle l = lf.createList();
        (add(l), ...);
        return l;
    };
    auto str = [&](const char* s) { return [&lf, s](LfHandle l) { lf.addString(l, s); }; };
    auto num = [&](double d) { return [&lf, d](LfHandle l) { lf.addFloat(l, d); }; };
    auto vec = [&](double x, double y, double z) {
        return [&lf, x, y, z](LfHandle l) {
            double v[3] = {x, y, z};
            lf.addVector(l, v);
        };
    };
    auto make = [&](auto entry, LfHandle proxy, const char* type, LfHandle args) {
        LfIdent id = entry(proxy, type, args);
        lf.destroyList(args);
        return id;
    };
    LfHandle proxy = lf.createProxy();
    LfIdent light = make(lf.newLight, proxy, "point",
                         list(str("position"), vec(4, -3.5, 4.5), str("color"), vec(100, 100, 100)));
    lf.lightOn(proxy, light);
    LfIdent material = map ? make(lf.newMaterial, proxy, "matte", list(str("color"), vec(1, 1, 1), str("diffuse-map"), str(map)))
                           : make(lf.newMaterial, proxy, "plastic", list(str("color"), vec(1, 1, 1)));
    lf.materialBegin(proxy, material);
    LfIdent sphere = make(lf.newObject, proxy, "sphere", list(str("radius"), num(2)));
    auto ident = [&](LfIdent id) { return [&lf, id](LfHandle l) { lf.addInt(l, static_cast<int32_t>(id)); }; };
    LfIdent engine = make(lf.newObject, proxy, "surface-engine",
                          list(str("surfaces"), ident(sphere), str("tolerance"), num(0.02), num(0.1), num(0.2),
                               str("curvature"), num(0.02)));
    lf.addObject(proxy, engine);
    lf.materialEnd(proxy);
    LfIdent imager = make(lf.newImager, proxy, "tga-saver", list(str("file"), str(file.c_str())));
    lf.imagerBegin(proxy, imager);
    LfIdent camera = make(lf.newCamera, proxy, "pinhole", list(str("eye"), vec(4, 0, 3), str("aim"), vec(0, 0, 0)));
    lf.imagerEnd(proxy);
    int32_t ok = lf.render(proxy, camera, size, size);
    lf.destroyProxy(proxy);
    return ok == 1;
}

long StatusKilobytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Resets the peak resident size to the current one, so that the next peak is the render's.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_Preview(benchmark::State& state)
{
    const Entries* lf = Lf();
    if (!lf) {
        state.SkipWithError("the renderer service could not be loaded");
        return;
    }
    int size = static_cast<int>(state.range(0));
    std::string file = Folder() + "/preview" + std::to_string(size) + ".tga";
    QuietStdout quiet;
    long before = StatusKilobytes("VmRSS:");
    ResetPeakMemory();
    bool ok = true;
    Start start;
    for (auto _ : state)
        ok = RenderPreview(*lf, file, size) && ok;
    Record("preview", size, start, state.iterations());
    long peak = StatusKilobytes("VmHWM:");
    if (!ok)
        state.SkipWithError("the render failed");
    state.counters["pixels"] = static_cast<double>(size) * size;
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(size) * size,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    // What the renders added to the process's resident memory at their peak, and that peak.
    state.counters["peak_added_MB"] = before >= 0 && peak >= 0 ? (peak - before) / 1024.0 : -1;
    state.counters["peak_rss_MB"] = peak / 1024.0;
}
BENCHMARK(BM_Preview)->Arg(200)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview)->Arg(1000)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview)->Arg(4000)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The preview scene with a diffuse-mapped material (the sample library's brick wall): the
// texture lookups at every sample, and a map's detail makes more pixels take 16 samples.
void BM_PreviewMapped(benchmark::State& state)
{
    const Entries* lf = Lf();
    if (!lf) {
        state.SkipWithError("the renderer service could not be loaded");
        return;
    }
    const std::string map = std::string(TAVREL_BIN_DIR) + "/library/textures/bricks.png";
    if (!fs::exists(map)) {
        state.SkipWithError("the sample library's bricks.png is not in the bundle");
        return;
    }
    std::string file = Folder() + "/mapped200.tga";
    QuietStdout quiet;
    bool ok = true;
    Start start;
    for (auto _ : state)
        ok = RenderPreview(*lf, file, 200, map.c_str()) && ok;
    Record("mapped", 200, start, state.iterations());
    if (!ok)
        state.SkipWithError("the render failed");
}
BENCHMARK(BM_PreviewMapped)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The same scene for povray, in its y-up coordinates (ours with y and z swapped).
const char* kPovScene = R"(
camera { perspective location <4, 3, 0> look_at <0, 0, 0> angle 55 }
light_source { <4, 4.5, -3.5> color rgb <1, 1, 1> }
sphere { <0, 0, 0>, 2 texture { pigment { color rgb <1, 1, 1> } finish { diffuse 0.8 phong 0.5 phong_size 40 } } }
)";

void BM_Povray200(benchmark::State& state)
{
    static const bool installed = std::system("command -v povray >/dev/null 2>&1") == 0;
    if (!installed) {
        state.SkipWithError("povray is not installed");
        return;
    }
    std::string scene = Folder() + "/preview.pov", image = Folder() + "/povray.tga", peakFile = Folder() + "/povray.mem";
    std::ofstream(scene) << kPovScene;
    // The whole process, as a user would start it: povray at 200x200 with anti-aliasing.
    std::string command = "/usr/bin/time -f %M -o '" + peakFile + "' povray -D -GA +W200 +H200 +A0.1 +AM2 +R3 +FT '+I" +
                          scene + "' '+O" + image + "' >/dev/null 2>&1";
    bool ok = true;
    Start start;
    for (auto _ : state)
        ok = std::system(command.c_str()) == 0 && ok;
    Record("povray", 200, start, state.iterations());
    if (!ok)
        state.SkipWithError("povray failed");
    std::ifstream peak(peakFile);
    double kb = -1;
    peak >> kb;
    state.counters["peak_MB"] = kb / 1024;
}
BENCHMARK(BM_Povray200)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The figures the targets speak of, from the runs above.
void PrintSummary()
{
    const Timing& ours = Times()[{"preview", 200}];
    double povray = Median(Times()[{"povray", 200}].wall);
    std::printf("\nPreview scene at 200x200, from a new proxy to the file written (target: median < 5 ms):\n"
                "  median %.2f ms of wall time, %.2f ms of processor time\n",
                Median(ours.wall), Median(ours.cpu));
    if (!ours.wall.empty() && povray > 0)
        std::printf("povray, same scene at 200x200 (+A0.1 +AM2 +R3), whole process (target: 100 times ours):\n"
                    "  median %.0f ms of wall time: %.0f times ours\n",
                    povray, povray / Median(ours.wall));
    const Timing& mapped = Times()[{"mapped", 200}];
    if (!mapped.wall.empty())
        std::printf("The same at 200x200 with a diffuse-mapped matte material (bricks.png; it has no target\n"
                    "of its own, but a whole click on such a material must stay under 10 ms):\n"
                    "  median %.2f ms of wall time, %.2f ms of processor time\n",
                    Median(mapped.wall), Median(mapped.cpu));
    std::printf("Cost by size (wall time):\n");
    for (int size : {200, 1000, 4000}) {
        double ms = Median(Times()[{"preview", size}].wall);
        if (ms > 0)
            std::printf("  %4dx%-4d %9.2f ms  %6.1f ns a pixel\n", size, size, ms, ms * 1e6 / (double(size) * size));
    }
    std::printf("Peak memory: the peak_added_MB and peak_rss_MB counters above; povray's in peak_MB.\n"
                "Wall times grow with the machine's load (the load average is in the header above).\n");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
