// A whole "RENDER" click with the real services: from Button1Click to the image file
// written, for sample materials of different kinds (plain, reflective, textured). Prints the
// median of every click against the 10 ms target; never fails.
#include "corvane/CorvaneLibrary.h"
#include "host/Tavrel_main.h"
#include "lf/LfWrapperLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const Materials[] = {"red-plastic", "chrome", "brick-wall", "marble"};

// The window that clicks, made once: its executable path lies in a folder of its own, so
// the image is written there.
struct Bench {
    fs::path folder = fs::temp_directory_path() / ("host_render_bench_" + std::to_string(::getpid()));
    TMainForm* form = nullptr;
    std::map<std::string, std::vector<double>> clicks; // milliseconds, every click of every run, by material

    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    bool Ready() {
        if (form) return true;
        LoadCorvaneLibrary(std::string(TAVREL_BIN_DIR) + "/CorvaneLF/");
        if (!CorvaneLibraryLoaded()) return false;
        fs::create_directories(folder);
        form = new TMainForm((folder / "Tavrel").string());
        return true;
    }
    void Finish() {
        delete form;
        form = nullptr;
        RunExitSteps();
        fs::remove_all(folder);
    }
};

// The renderer's progress line at every click, and the material service's note on a
// material without "Color", would bury the figures: standard output and standard error go to
// /dev/null while a benchmark runs.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, 1);
        ::dup2(savedErr_, 2);
        ::close(savedOut_);
        ::close(savedErr_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int savedOut_;
    int savedErr_;
};

void BM_RenderClick(benchmark::State& state) {
    Bench& bench = Bench::Get();
    if (!bench.Ready()) {
        state.SkipWithError("the material library service could not be loaded");
        return;
    }
    const std::string material = Materials[state.range(0)];
    state.SetLabel(material);
    bench.form->FMaterialFile = std::string(TAVREL_BIN_DIR) + "/library/" + material + ".cvmat";
    const fs::path image = bench.form->ImageFileName();

    std::string error;
    {
        Quiet quiet;
        for (auto _ : state) {
            fs::remove(image);
            const auto start = std::chrono::steady_clock::now();
            try {
                bench.form->Button1Click(bench.form->Button1);
            } catch (const std::exception& e) {
                error = e.what();
                break;
            }
            bench.clicks[material].push_back(std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
        }
    }
    if (!error.empty())
        state.SkipWithError(error.c_str());
    else if (!fs::exists(image) || fs::file_size(image) == 0)
        state.SkipWithError("no image was written");
    else
        state.counters["image_bytes"] = double(fs::file_size(image));
}
BENCHMARK(BM_RenderClick)
    ->DenseRange(0, std::size(Materials) - 1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    // The window needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::TApplication application(argc, argv);
    ui::Application->Initialize();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The target holds for every material: one median over all of them would hide a slow one.
    for (const char* material : Materials) {
        const std::vector<double>& clicks = Bench::Get().clicks[material];
        if (clicks.empty())
            continue;
        const double median = Percentile(clicks, 0.5);
        std::printf("RENDER click on %s, 200x200, real services: %zu clicks, median %.2f ms, 90th "
                    "percentile %.2f ms, slowest %.2f ms (target: median under 10 ms: %s)\n",
                    material, clicks.size(), median, Percentile(clicks, 0.9), Percentile(clicks, 1.0),
                    median < 10.0 ? "met" : "NOT met");
    }
    Bench::Get().Finish();
    return 0;
}
