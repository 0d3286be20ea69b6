// The details window's preview: from a changed value to its image delivered on the window's
// thread, through the worker the window uses, for three materials of the sample library
// taken in turn within each round (a plain plastic, a metal, a plastic with a diffuse map),
// each change a new roughness or color. Printed per material: the median and the worst
// change-to-image time (wall), the render's own share, and the process's CPU time per
// change (every thread, the renderer's included); the load average before and after.
#include "Material.h"
#include "PreviewWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuMs() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

struct Subject {
    const char* label;
    const char* file;
    std::string parameter; // the one changed each time
    corvane::Library library;
    std::vector<double> wall, render, cpu;
};

// A value for change number i of a parameter of the type.
std::string ValueFor(const corvane::Parameter& p, int i) {
    const double v = 0.1 + 0.8 * ((i * 37) % 100) / 100.0;
    if (p.typeTag == corvane::kTagVector3) return std::to_string(v) + " 0.5 " + std::to_string(1 - v);
    return std::to_string(v);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!dlopen(LFWRAPPER_PATH, RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "details_bench: cannot load %s: %s\n", LFWRAPPER_PATH, dlerror());
        return 1;
    }
    Subject subjects[] = {{"plain plastic", "red-plastic.cvmat", "Color", {}, {}, {}, {}},
                          {"metal", "copper.cvmat", "Color", {}, {}, {}, {}},
                          {"mapped plastic", "lacquered-wood.cvmat", "Color", {}, {}, {}, {}}};
    for (Subject& s : subjects) {
        s.library.path = std::string(SAMPLE_LIBRARY) + "/" + s.file;
        std::string error;
        if (!corvane::LoadMaterialFile(s.library.path, s.library.material, error)) {
            std::fprintf(stderr, "details_bench: %s\n", error.c_str());
            return 1;
        }
    }
    PrintLoad("before");
    QObject context;
    corvane::PreviewResult last;
    bool arrived = false;
    corvane::PreviewWorker worker(&context, [&](corvane::PreviewResult r) {
        last = std::move(r);
        arrived = true;
    });
    constexpr int kRounds = 40;
    uint64_t serial = 0;
    for (int round = -2; round < kRounds; ++round) { // two rounds to warm up
        for (Subject& s : subjects) {
            corvane::Parameter* p = s.library.material.FindParameter(s.parameter);
            p->value = ValueFor(*p, round + 2);
            arrived = false;
            const double cpu0 = ProcessCpuMs();
            const auto t0 = Clock::now();
            worker.Request(corvane::PreviewJob{++serial, s.library, corvane::kDetailsPreviewSize});
            while (!arrived) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (last.image.isNull()) {
                std::fprintf(stderr, "details_bench: %s: %s\n", s.label, last.error.toUtf8().constData());
                return 1;
            }
            if (round < 0) continue;
            s.wall.push_back(wall);
            s.render.push_back(last.renderMs);
            s.cpu.push_back(ProcessCpuMs() - cpu0);
        }
    }
    std::printf("details preview, %d x %d pixels, %d changes of each material, taken in turn:\n",
                corvane::kDetailsPreviewSize, corvane::kDetailsPreviewSize, kRounds);
    std::printf("  %-16s %14s %12s %14s %16s\n", "material", "median wall", "worst wall", "median render",
                "median CPU/change");
    for (const Subject& s : subjects)
        std::printf("  %-16s %11.1f ms %9.1f ms %11.1f ms %13.1f ms\n", s.label, Median(s.wall),
                    *std::max_element(s.wall.begin(), s.wall.end()), Median(s.render), Median(s.cpu));
    PrintLoad("after");
    return 0;
}
