// Figures of the renderer service, printed; never fails on a figure.
//
// The preview scene (a white plastic sphere of radius 2 seen from (4, 0, 3), one light) at
// 200x200 against povray on the equivalent scene, like for like and interleaved in one run:
// our render against povray's own trace time (both one thread), and our whole process
// (build/bin/lfrender) against povray's, wall and processor time of the child processes,
// beside the empty process (/bin/true) started the same way. Then the same preview with a
// "metallic-roughness" material against the plastic one (interleaved, one thread), the
// material previews' scene (the studio lights and sky) with a plastic sphere against one
// with every extension of the "metallic-roughness" material on and with each alone, the
// silhouette figures, both renderers' exposure, the cost by size, the speed-up of two
// threads at 1000x1000 and 4000x4000 beside what the machine gives two separate one-thread
// processes at once, and the diffuse-mapped preview. Files go to a private folder that is
// removed at the end.
#include "LfPreviewScene.h"
#include "SilhouetteError.h"
#include "ServiceLoader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Entries = lfwrapper::Entries;

// The service, loaded once; null (the reason printed) when it cannot be.
const Entries* Load()
{
    static Entries e;
    try {
        e = service_loader::Load<Entries>(LFWRAPPER_PATH);
    } catch (const service_loader::LoadError& error) {
        std::printf("%s\n", error.what());
        return nullptr;
    }
    return &e;
}

// A private folder for the run's files, removed with everything in it at the end.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "renderer_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The progress lines of many renders would bury the figures: standard output goes to
// /dev/null while one of ours runs in this process.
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

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall and processor time (this process, all its threads) of one call, in milliseconds.
struct Timing {
    std::vector<double> wall, cpu;
    void Add(double w, double c)
    {
        wall.push_back(w);
        cpu.push_back(c);
    }
};

template <typename F>
void Time(Timing& t, F&& f)
{
    auto wall = std::chrono::steady_clock::now();
    double cpu = ProcessCpuMs();
    f();
    t.Add(Ms(std::chrono::steady_clock::now() - wall), ProcessCpuMs() - cpu);
}

// Times two renders in turn, 12 rounds of 4 each with the first round left out as warm-up,
// and prints their medians and the second against the first (the target: at most 2 times).
template <typename A, typename B>
void CompareInterleaved(const char* firstName, A&& first, const char* secondName, B&& second)
{
    Timing a, b;
    for (int round = 0; round < 12; ++round) {
        Timing ra, rb;
        for (int i = 0; i < 4; ++i) {
            Time(ra, first);
            Time(rb, second);
        }
        if (round == 0)
            continue;
        for (size_t i = 0; i < ra.wall.size(); ++i) {
            a.Add(ra.wall[i], ra.cpu[i]);
            b.Add(rb.wall[i], rb.cpu[i]);
        }
    }
    std::printf("  %-52s %7.2f ms wall, %7.2f ms processor\n", (std::string(firstName) + ":").c_str(),
                Median(a.wall), Median(a.cpu));
    std::printf("  %-52s %7.2f ms wall, %7.2f ms processor\n", (std::string(secondName) + ":").c_str(),
                Median(b.wall), Median(b.cpu));
    std::printf("  %s against %s (target: at most 2 times): %.2fx wall, %.2fx processor\n", secondName, firstName,
                Median(b.wall) / Median(a.wall), Median(b.cpu) / Median(a.cpu));
    std::printf("  load average now: %s\n", LoadAverage().c_str());
}

// The preview scene exactly as the program builds it, from a new proxy to the file written.
// With a map, the material is matte, white, with that diffuse map; with metallicRoughness,
// a white "metallic-roughness" dielectric of roughness 0.5.
bool RenderPreview(const Entries& lf, const std::string& file, int width, int height, const char* map = nullptr,
                   bool metallicRoughness = false)
{
    QuietStdout quiet;
    LfHandle proxy = lf.CreateLocalSceneProxy();
    LfIdent camera = lfwrapper::BuildPreviewScene(lf, proxy, file.c_str(), [&] {
        using lfwrapper::ArgList;
        if (map)
            return lf.LSP_NewMaterial(
                proxy, "matte", ArgList(lf).Name("color").Vector(1, 1, 1).Name("diffuse-map").Text(map).Handle());
        if (metallicRoughness)
            return lf.LSP_NewMaterial(proxy, "metallic-roughness",
                                      ArgList(lf).Name("color").Vector(1, 1, 1).Name("metallic").Number(0)
                                          .Name("roughness").Number(0.5).Handle());
        return lf.LSP_NewMaterial(proxy, "plastic", ArgList(lf).Name("color").Vector(1, 1, 1).Handle());
    });
    int32_t ok = lf.LSP_Render(proxy, camera, width, height);
    lf.DestroyLocalSceneProxy(proxy);
    return ok == 1;
}

// An uncompressed 32-bit TGA (rows from the top) of side x side texels, texel(x, y) giving
// blue, green, red and alpha.
bool WriteTga(const std::string& path, int side, const std::function<std::array<uint8_t, 4>(int, int)>& texel)
{
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(side & 0xFF),
                                static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side & 0xFF),
                                static_cast<uint8_t>(side >> 8), 32, 0x28};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::array<uint8_t, 4> bgra = texel(x, y);
            out.write(reinterpret_cast<const char*>(bgra.data()), 4);
        }
    return static_cast<bool>(out);
}

// The parts of the "metallic-roughness" material that the extensions add, one bit each.
enum Extension : unsigned {
    kCutOut = 1,       // a base map whose alpha cuts stripes out, with its own transform
    kMaps = 2,         // the same base map and transform, opaque
    kGlow = 4,         // emission
    kGlass = 8,        // transmission into a volume that absorbs
    kSpecular = 16,
    kSheen = 32,
    kClearCoat = 64,
    kCoatNormals = 128, // the clear coat with a normal map of its own
    kEveryExtension = kCutOut | kGlow | kGlass | kSpecular | kSheen | kClearCoat | kCoatNormals,
    kPlastic = 1u << 31, // not metallic-roughness at all: the plastic kind
};

// The material previews' scene (the key and fill lights, the sky, the neutral tone), its
// sphere plastic (kPlastic) or a "metallic-roughness" material with the extensions given
// (none: a plain dielectric of roughness 0.4): the base map's alpha cutting stripes out, a
// glow, glass with a volume that absorbs, specular, sheen, a clear coat with a normal map of
// its own.
bool RenderStudioPreview(const Entries& lf, const std::string& file, const Folder& folder, unsigned extensions)
{
    using lfwrapper::ArgList;
    QuietStdout quiet;
    LfHandle proxy = lf.CreateLocalSceneProxy();
    const std::string base = folder / "leaves.tga", bumps = folder / "bumps.tga";
    LfIdent camera = lfwrapper::BuildPreviewScene(
        lf, proxy, file.c_str(),
        [&] {
            if (extensions == kPlastic)
                return lf.LSP_NewMaterial(proxy, "plastic", ArgList(lf).Name("color").Vector(0.6, 0.05, 0.05).Handle());
            ArgList args(lf);
            args.Name("color").Vector(0.6, 0.3, 0.2).Name("metallic").Number(0).Name("roughness").Number(0.4);
            if (extensions & (kCutOut | kMaps))
                args.Name("base-map").Text(base.c_str()).Name("map-scale").Vector(2, 2, 1).Name("base-map-rotation").Number(0.3);
            if (extensions & kCutOut)
                args.Name("alpha-mode").Text("mask").Name("alpha-cutoff").Number(0.5).Name("double-sided").Ident(1);
            if (extensions & kGlow)
                args.Name("emission").Vector(0.05, 0.02, 0);
            if (extensions & kGlass) {
                args.Name("transmission").Number(0.5).Name("ior").Number(1.45).Name("thickness").Number(1);
                args.Name("attenuation-color").Vector(0.5, 0.8, 0.5).Name("attenuation-distance").Number(2);
            }
            if (extensions & kSpecular)
                args.Name("specular").Number(0.8).Name("specular-color").Vector(1, 0.9, 0.8);
            if (extensions & kSheen)
                args.Name("sheen-color").Vector(0.5, 0.5, 0.5).Name("sheen-roughness").Number(0.4);
            if (extensions & kClearCoat)
                args.Name("clearcoat").Number(1).Name("clearcoat-roughness").Number(0.05);
            if (extensions & kCoatNormals)
                args.Name("clearcoat-normal-map").Text(bumps.c_str()).Name("clearcoat-normal-map-scale").Vector(4, 4, 1);
            return lf.LSP_NewMaterial(proxy, "metallic-roughness", args.Handle());
        },
        true);
    int32_t ok = lf.LSP_Render(proxy, camera, 200, 200);
    lf.DestroyLocalSceneProxy(proxy);
    return ok == 1;
}

// The same scene as a scene text, for lfrender (which opens an imager of its own): written
// by the service from the scene built without one.
bool WritePreviewSceneText(const Entries& lf, const std::string& path)
{
    LfHandle proxy = lf.CreateLocalSceneProxy();
    lfwrapper::BuildPreviewScene(lf, proxy, nullptr, [&] {
        return lf.LSP_NewMaterial(proxy, "plastic", lfwrapper::ArgList(lf).Name("color").Vector(1, 1, 1).Handle());
    });
    LfHandle stream = lf.CreateFileIOAStream(path.c_str(), "w");
    bool ok = stream && lf.ASCIIServer(proxy, stream) == 1;
    ok = stream && lf.DestroyFileIOAStream(stream) == 1 && ok;
    lf.DestroyLocalSceneProxy(proxy);
    return ok;
}

// The same scene for povray, in its left-handed y-up coordinates (ours with y and z
// swapped). The camera's angle is the horizontal field, 55 degrees on a square image, with
// square pixels. The light falls off with the inverse square of the distance: povray's
// factor 2 / (1 + (d / 0.1)^2) is 0.02 / d^2 within 0.03 % at the sphere. Its strength
// (3250, with diffuse 1 / pi) is chosen so that the sphere's median brightness comes out
// as ours (the run prints both). Plastic: diffuse plus a white highlight of strength 0.5.
const char* kPovScene = R"(#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { perspective location <4, 3, 0> look_at <0, 0, 0> right x*image_width/image_height up y angle 55 }
light_source { <4, 4.5, -3.5> color rgb <1, 1, 1> * 3250 fade_distance 0.1 fade_power 2 }
sphere { <0, 0, 0>, 2 texture { pigment { color rgb <1, 1, 1> } finish { ambient 0.02 diffuse 0.3183 specular 0.5 roughness 0.01 } } }
)";
// povray's anti-aliasing: adaptive (method 2), threshold 0.1, depth 3; one thread.
const std::vector<std::string> kPovOptions = {"-D", "+WT1", "+A0.1", "+AM2", "+R3", "+FT"};

// A child process: its wall time and its processor time (user and system), milliseconds.
struct Child {
    bool ok = false;
    double wall = 0, cpu = 0;
};

// Starts a child process with its standard output and error going to output; -1 on failure.
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& output, const std::vector<std::string>& env)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a child started at start: its wall time and processor time (user and system).
Child FinishProcess(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Child c;
    if (pid < 0)
        return c;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return c;
    c.wall = Ms(std::chrono::steady_clock::now() - start);
    c.cpu = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
            usage.ru_stime.tv_usec / 1e3;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

Child RunProcess(const std::vector<std::string>& argv, const std::string& output, const std::vector<std::string>& env = {})
{
    auto start = std::chrono::steady_clock::now();
    return FinishProcess(StartProcess(argv, output, env), start);
}

// What the machine gives to parallel work, one round: the wall time of a one-thread process
// alone (*alone), then of two run at once (*pair, until both ended). false when one failed.
bool MachineRound(const std::vector<std::string>& argvA, const std::vector<std::string>& argvB, const std::string& output,
                  double* alone, double* pair)
{
    Child a = RunProcess(argvA, output, {"LFWRAPPER_THREADS=1"});
    auto start = std::chrono::steady_clock::now();
    pid_t first = StartProcess(argvA, output, {"LFWRAPPER_THREADS=1"});
    pid_t second = StartProcess(argvB, output + ".2", {"LFWRAPPER_THREADS=1"});
    Child b = FinishProcess(first, start), c = FinishProcess(second, start);
    *alone = a.wall;
    *pair = std::max(b.wall, c.wall);
    return a.ok && b.ok && c.ok;
}

// povray's own figures from its statistics: "Trace Time: ... (0.024 seconds)" and "using 1
// thread(s) with 0.023 CPU-seconds total"; milliseconds, -1 when absent.
void PovTraceTime(const std::string& log, double* wall, double* cpu)
{
    std::ifstream in(log);
    std::string line;
    *wall = *cpu = -1;
    bool trace = false;
    while (std::getline(in, line)) {
        if (line.find("Trace Time:") != std::string::npos) {
            size_t open = line.rfind('(');
            if (open != std::string::npos)
                *wall = std::atof(line.c_str() + open + 1) * 1000;
            trace = true;
        } else if (trace && line.find("CPU-seconds") != std::string::npos) {
            size_t with = line.find("with ");
            if (with != std::string::npos)
                *cpu = std::atof(line.c_str() + with + 5) * 1000;
            trace = false;
        }
    }
}

std::vector<std::string> PovCommand(const std::string& scene, const std::string& image, int size)
{
    std::vector<std::string> c = {"povray"};
    c.insert(c.end(), kPovOptions.begin(), kPovOptions.end());
    c.push_back("+W" + std::to_string(size));
    c.push_back("+H" + std::to_string(size));
    c.push_back("+I" + scene);
    c.push_back("+O" + image);
    return c;
}

// The median brightness (8-bit luma) of the pixels that are not black.
double MedianLuma(const silhouette::Image& image)
{
    std::vector<double> luma;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] || p[1] || p[2])
                luma.push_back(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
        }
    return Median(luma);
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

void SetThreads(int n)
{
    ::setenv("LFWRAPPER_THREADS", std::to_string(n).c_str(), 1);
}

// Where the preview camera sees the sphere's outline at size x size: centred, radius
// tan(asin(2 / 5)) / tan(55 / 2 degrees) of half the image.
double OutlineRadius(int size)
{
    return size / 2.0 * std::tan(std::asin(2.0 / 5.0)) / std::tan(55.0 / 2 * 3.14159265358979 / 180);
}

void PrintFigures(const char* who, const silhouette::Figures& f)
{
    std::printf("  %-34s %4d pixels: mean %5.2f, 95th percentile %5.2f, max %5.2f, over 16: %d\n", who, f.pixels,
                f.mean, f.p95, f.max, f.over16);
}

// Cost by size with one thread, and the speed-up of all threads, interleaved; oursWall: the
// preview's time with one thread, measured before (0: not measured).
void CostBySize(const Entries& lf, const Folder& folder, double oursWall)
{
    int threads = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("\nCost by size, the preview scene (one thread against %d, interleaved, medians):\n", threads);
    for (int size : {1000, 4000}) {
        // Each round: one thread and all threads in this process, then what the machine
        // gives to two separate one-thread processes of the same render (lfrender alone,
        // then two at once): the most the threads could show at that moment.
        Timing one, all;
        std::vector<double> alone, pair;
        std::string dims = std::to_string(size) + "x" + std::to_string(size);
        std::vector<std::string> argvA = {LFRENDER_PATH, folder / "preview.lfs", folder / "pairA.tga", dims};
        std::vector<std::string> argvB = {LFRENDER_PATH, folder / "preview.lfs", folder / "pairB.tga", dims};
        int rounds = size >= 4000 ? 3 : 5;
        for (int round = 0; round <= rounds; ++round) {
            Timing a, b;
            // Each render makes a new file: replacing one of 48 MB costs the file system
            // tens of milliseconds that no thread can share.
            SetThreads(1);
            fs::remove(folder / "big.tga");
            Time(a, [&] { RenderPreview(lf, folder / "big.tga", size, size); });
            SetThreads(threads);
            fs::remove(folder / "big.tga");
            Time(b, [&] { RenderPreview(lf, folder / "big.tga", size, size); });
            double processAlone = 0, processPair = 0;
            bool pairOk = MachineRound(argvA, argvB, folder / "pair.log", &processAlone, &processPair);
            if (round > 0) {
                one.Add(a.wall[0], a.cpu[0]);
                all.Add(b.wall[0], b.cpu[0]);
                if (pairOk) {
                    alone.push_back(processAlone);
                    pair.push_back(processPair);
                }
            }
        }
        double w1 = Median(one.wall), wn = Median(all.wall);
        std::printf("  %4dx%-4d one thread %8.1f ms wall, %8.1f ms processor (%5.1f ns a pixel); %d threads %8.1f ms wall,"
                    " %8.1f ms processor: %.2fx (target 1.8x on two idle cores)\n",
                    size, size, w1, Median(one.cpu), w1 * 1e6 / (double(size) * size), threads, wn, Median(all.cpu),
                    w1 / wn);
        double ceiling = Median(pair) > 0 ? 2 * Median(alone) / Median(pair) : 0;
        std::printf("            the machine's ceiling, same rounds: two one-thread lfrender processes at once %.1f ms,"
                    " one alone %.1f ms: %.2fx; the threads reach %.0f %% of it (load average %s)\n",
                    Median(pair), Median(alone), ceiling, ceiling > 0 ? w1 / wn / ceiling * 100 : 0, LoadAverage().c_str());
    }
    if (oursWall > 0)
        std::printf("  200x200   one thread %8.2f ms (%5.1f ns a pixel)\n", oursWall, oursWall * 1e6 / (200.0 * 200));
    {
        SetThreads(1);
        Timing one, all;
        for (int round = 0; round <= 15; ++round) {
            Timing a, b;
            SetThreads(1);
            Time(a, [&] { RenderPreview(lf, folder / "ours200.tga", 200, 200); });
            SetThreads(threads);
            Time(b, [&] { RenderPreview(lf, folder / "ours200.tga", 200, 200); });
            if (round > 0) {
                one.Add(a.wall[0], a.cpu[0]);
                all.Add(b.wall[0], b.cpu[0]);
            }
        }
        std::printf("  200x200   with %d threads %.2f ms against %.2f ms with one (%.2fx)\n", threads, Median(all.wall),
                    Median(one.wall), Median(one.wall) / Median(all.wall));
    }
    // Peak memory: what a 4000x4000 render adds to this process's resident size at its peak.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusKilobytes("VmRSS:");
    RenderPreview(lf, folder / "big.tga", 4000, 4000);
    long peak = StatusKilobytes("VmHWM:");
    std::printf("  this process's resident memory: %.1f MB before a 4000x4000 render (%d threads), %.1f MB at its peak\n",
                before / 1024.0, threads, peak / 1024.0);

}

// The preview at 200x200, one thread, in interleaved rounds: five renders of ours in
// this process, lfrender's whole process, povray's whole process (with its own trace
// time). The first round warms up and is not counted.
// Gives the median wall time of ours.
double PreviewAgainstPeers(const Entries& lf, const Folder& folder, bool povray)
{
    SetThreads(1);
    Timing ours, lfrender, pov, povTrace, empty;
    const int kRounds = 12;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        Timing o;
        for (int i = 0; i < 5; ++i)
            Time(o, [&] { failed = !RenderPreview(lf, folder / "ours200.tga", 200, 200) || failed; });
        Child l = RunProcess({LFRENDER_PATH, folder / "preview.lfs", folder / "lfrender200.tga", "200x200"},
                             folder / "lfrender.log", {"LFWRAPPER_THREADS=1"});
        failed = failed || !l.ok;
        // The empty process, started the same way: what any process costs on this machine.
        Child e = RunProcess({"/bin/true"}, folder / "true.log");
        Child p;
        double traceWall = -1, traceCpu = -1;
        if (povray) {
            p = RunProcess(PovCommand(folder / "preview.pov", folder / "pov200.tga", 200), folder / "pov.log");
            PovTraceTime(folder / "pov.log", &traceWall, &traceCpu);
        }
        if (round == 0)
            continue;
        for (size_t i = 0; i < o.wall.size(); ++i)
            ours.Add(o.wall[i], o.cpu[i]);
        lfrender.Add(l.wall, l.cpu);
        if (e.ok)
            empty.Add(e.wall, e.cpu);
        if (p.ok && traceWall >= 0) {
            pov.Add(p.wall, p.cpu);
            povTrace.Add(traceWall, traceCpu);
        }
    }
    if (failed)
        std::printf("(a render of ours failed: the figures below are not to be trusted)\n");
    double oursWall = Median(ours.wall), oursCpu = Median(ours.cpu);
    std::printf("\nPreview scene at 200x200, one thread each, %d interleaved rounds (medians of the measured ones):\n",
                kRounds - 1);
    std::printf("  render, ours (in process, new proxy to file written):%7.2f ms wall, %7.2f ms processor\n",
                oursWall, oursCpu);
    // A peer's medians beside ours and how many times ours they are.
    auto against = [](const char* peer, const char* ratio, const Timing& t, double wall, double cpu) {
        if (t.wall.empty())
            return;
        double w = Median(t.wall), c = Median(t.cpu);
        std::printf("  %-53s%7.2f ms wall, %7.2f ms processor\n", peer, w, c);
        std::printf("  %-53s%7.1fx wall, %7.1fx processor\n", ratio, w / wall, c / cpu);
    };
    against("povray's own trace time (its statistics):", "render against trace (target: 10 times):", povTrace,
            oursWall, oursCpu);
    double lw = Median(lfrender.wall), lc = Median(lfrender.cpu);
    std::printf("  whole process, lfrender:                             %7.2f ms wall, %7.2f ms processor\n", lw, lc);
    against("whole process, povray:", "process against process (target: 100 times):", pov, lw, lc);
    double ew = Median(empty.wall), ec = Median(empty.cpu);
    std::printf("  the empty process (/bin/true, started the same way): %7.2f ms wall, %7.2f ms processor\n", ew, ec);
    std::printf("  of lfrender's process, the empty process is %.0f %% of the wall time and %.0f %% of the processor time;\n"
                "  lfrender adds %.2f ms wall, %.2f ms processor to it\n",
                lw > 0 ? ew / lw * 100 : 0, lc > 0 ? ec / lc * 100 : 0, lw - ew, lc - ec);
    std::printf("  load average now: %s\n", LoadAverage().c_str());
    return oursWall;
}

// The same scene with a "metallic-roughness" material beside the plastic one, one
// thread, interleaved: the first may take at most twice the time of the second.
void PlasticAgainstMetallicRoughness(const Entries& lf, const Folder& folder)
{
    std::printf("\nPreview at 200x200, plastic against metallic-roughness (roughness 0.5), one thread each, 11 "
                "interleaved rounds of 4 (medians):\n");
    CompareInterleaved(
        "plastic", [&] { RenderPreview(lf, folder / "plastic.tga", 200, 200); }, "metallic-roughness",
        [&] { RenderPreview(lf, folder / "mr.tga", 200, 200, nullptr, true); });
}

// The material previews' scene, plastic against every extension on, one thread,
// interleaved: the second may take at most twice the time of the first. Then each extension
// alone against plastic, the same way, to show where the time goes.
// The maps of the material previews with extensions: leaves.tga and bumps.tga.
bool WriteExtensionMaps(const Folder& folder)
{
    constexpr int kSide = 256;
    // Leaves: greens that darken down the map and along fine veins, the alpha cutting stripes.
    bool maps = WriteTga(folder / "leaves.tga", kSide, [](int x, int y) {
        bool kept = (x * 6 / kSide) % 2 == 0 || (x * 12 / kSide) % 2 == 0;
        int vein = (x + y) % 16 < 2 ? 40 : 0;
        return std::array<uint8_t, 4>{40, static_cast<uint8_t>(200 - y * 60 / kSide - vein),
                                      static_cast<uint8_t>(120 - y * 40 / kSide), static_cast<uint8_t>(kept ? 255 : 0)};
    });
    // Normals that lean one way and the other across the map (blue, green, red, alpha).
    maps = maps && WriteTga(folder / "bumps.tga", kSide, [](int x, int) {
        return std::array<uint8_t, 4>{240, 128, static_cast<uint8_t>(90 + x * 76 / (kSide - 1)), 255};
    });
    return maps;
}

void PlasticAgainstEveryExtension(const Entries& lf, const Folder& folder)
{
    SetThreads(1);
    if (!WriteExtensionMaps(folder) || !RenderStudioPreview(lf, folder / "everything.tga", folder, kEveryExtension)) {
        std::printf("\nThe preview with every extension on could not be rendered.\n");
        return;
    }
    auto plastic = [&] { RenderStudioPreview(lf, folder / "studio-plastic.tga", folder, kPlastic); };
    std::printf("\nMaterial preview at 200x200 (key and fill lights, sky, neutral tone), plastic against\n"
                "metallic-roughness with every extension on (a base map's alpha cutting out, its own\n"
                "transform, a glow, glass with an absorbing volume, specular, sheen, clear coat with its own\n"
                "normal map), one thread each, 11 interleaved rounds of 4 (medians; each render from a new\n"
                "scene, its maps read):\n");
    CompareInterleaved("plastic", plastic, "every extension",
                       [&] { RenderStudioPreview(lf, folder / "everything.tga", folder, kEveryExtension); });
    const struct {
        const char* name;
        unsigned extensions;
    } alone[] = {
        {"no extension", 0},
        {"specular alone", kSpecular},
        {"sheen alone", kSheen},
        {"a glow alone", kGlow},
        {"a clear coat (roughness 0.05) alone", kClearCoat},
        {"a clear coat with its own normal map alone", kClearCoat | kCoatNormals},
        {"the base map with its transform alone", kMaps},
        {"the cut-out alone", kCutOut},
        {"glass alone", kGlass},
    };
    for (const auto& a : alone) {
        std::printf("\nThe same, plastic against metallic-roughness with %s:\n", a.name);
        CompareInterleaved("plastic", plastic, a.name,
                           [&] { RenderStudioPreview(lf, folder / "alone.tga", folder, a.extensions); });
    }
}

// For a profiler: the material previews' scene with the extensions given (a number of
// Extension bits; 0x80000000 for plastic), rendered count times on one thread.
void RenderForProfiler(const Entries& lf, const Folder& folder, unsigned extensions, int count)
{
    SetThreads(1);
    if (!WriteExtensionMaps(folder))
        return;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!RenderStudioPreview(lf, folder / "profiled.tga", folder, extensions)) {
            std::printf("The preview could not be rendered.\n");
            return;
        }
    std::printf("%d renders of the preview with extensions 0x%x: %.2f ms each\n", count, extensions,
                Ms(std::chrono::steady_clock::now() - start) / std::max(count, 1));
}

// Start-up: lfrender on a 1x1 image is almost only loading the service and reading the scene.
void StartUp(const Folder& folder)
{
    Timing startup;
    for (int i = 0; i < 12; ++i) {
        Child c = RunProcess({LFRENDER_PATH, folder / "preview.lfs", folder / "tiny.tga", "1x1"}, folder / "lfrender.log",
                             {"LFWRAPPER_THREADS=1"});
        if (i > 0 && c.ok)
            startup.Add(c.wall, c.cpu);
    }
    std::printf("\nlfrender at 1x1 (start-up: loading the service, reading the scene): %.2f ms wall, %.2f ms processor\n",
                Median(startup.wall), Median(startup.cpu));
}

// Silhouettes and exposure: each renderer's 200x200 against its own render eight times
// larger (8x8 blocks averaged in linear light, 64 samples a pixel), on the pixels the
// sphere's outline crosses; and the sphere's median brightness in each.
void Silhouettes(const Entries& lf, const Folder& folder, bool povray)
{
    SetThreads(64);
    RenderPreview(lf, folder / "ours1600.tga", 1600, 1600);
    silhouette::Image ours200 = silhouette::ReadTga(folder / "ours200.tga");
    std::printf("\nSilhouette at 200x200 against a 64-samples-a-pixel reference by the same renderer, levels of 255\n"
                "(targets for ours: mean <= 2, 95th percentile <= 8, max <= 24, none over 16):\n");
    PrintFigures("ours", silhouette::Compare(ours200, silhouette::ReadTga(folder / "ours1600.tga"), 8, 100, 100,
                                              OutlineRadius(200)));
    silhouette::Image pov200;
    if (povray) {
        RunProcess(PovCommand(folder / "preview.pov", folder / "pov1600.tga", 1600), folder / "pov.log");
        pov200 = silhouette::ReadTga(folder / "pov200.tga");
        PrintFigures("povray (+A0.1 +AM2 +R3)", silhouette::Compare(pov200, silhouette::ReadTga(folder / "pov1600.tga"),
                                                                    8, 100, 100, OutlineRadius(200)));
        double a = MedianLuma(ours200), b = MedianLuma(pov200);
        std::printf("Exposure: the sphere's median brightness, ours %.1f, povray's %.1f of 255 (%+.1f %%)\n", a, b,
                    a > 0 ? (b - a) / a * 100 : 0);
    }
}

// The preview with a diffuse-mapped material (the sample library's brick wall), one thread.
void MappedPreview(const Entries& lf, const Folder& folder)
{
    const std::string map = std::string(TAVREL_BIN_DIR) + "/library/textures/bricks.png";
    if (fs::exists(map)) {
        SetThreads(1);
        Timing mapped;
        for (int i = 0; i < 16; ++i)
            Time(mapped, [&] { RenderPreview(lf, folder / "mapped.tga", 200, 200, map.c_str()); });
        mapped.wall.erase(mapped.wall.begin());
        mapped.cpu.erase(mapped.cpu.begin());
        std::printf("\nThe preview with a diffuse-mapped matte material (bricks.png), one thread: %.2f ms wall, %.2f ms "
                    "processor\n",
                    Median(mapped.wall), Median(mapped.cpu));
    }
}

} // namespace

// With the argument "threads", only the cost by size and the speed-up of threads; with
// "extensions", only the material preview with every extension on against plastic (and each
// alone); with "profile EXTENSIONS [COUNT]", only that preview COUNT times (default 1), for a
// profiler.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Renderer service figures. Load average at the start: %s (2 idle cores show the\n"
                "speed-up best; figures vary with the load).\n",
                LoadAverage().c_str());
    const Entries* lf = Load();
    if (!lf)
        return 0;
    Folder folder;
    if (folder.Path().empty()) {
        std::printf("cannot make a temporary folder\n");
        return 0;
    }
    if (!WritePreviewSceneText(*lf, folder / "preview.lfs")) {
        std::printf("cannot write the preview scene's text\n");
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "threads") {
        CostBySize(*lf, folder, 0);
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "profile") {
        unsigned long extensions = std::strtoul(argv[2], nullptr, 0);
        long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
        RenderForProfiler(*lf, folder, static_cast<unsigned>(extensions), static_cast<int>(std::clamp(count, 1L, 100000L)));
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "extensions") {
        PlasticAgainstEveryExtension(*lf, folder);
        return 0;
    }
    std::ofstream(folder / "preview.pov") << kPovScene;
    bool povray = std::system("command -v povray >/dev/null 2>&1") == 0;
    if (!povray)
        std::printf("povray is not installed (scripts/install-deps installs it): no comparison.\n");

    double oursWall = PreviewAgainstPeers(*lf, folder, povray);
    PlasticAgainstMetallicRoughness(*lf, folder);
    PlasticAgainstEveryExtension(*lf, folder);
    StartUp(folder);
    Silhouettes(*lf, folder, povray);
    CostBySize(*lf, folder, oursWall);
    MappedPreview(*lf, folder);
    std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
    return 0;
}
