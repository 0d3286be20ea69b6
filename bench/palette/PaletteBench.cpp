// The palette on a generated folder of 10,000 materials: the time from creating it to its
// first paint inside a host window, the time until the visible thumbnails are in, and the
// process's peak memory. Then the cost of what the host does on a drop: open one material,
// search its "Color" and read its preview image.
#include "CorvaneLib.h"

#include <QApplication>
#include <QListView>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMaterials = 10000;

struct Entries {
    decltype(&::CorvaneLibraryCreatePaletteForm) create;
    decltype(&::CorvaneLibraryReleasePaletteForm) release;
    decltype(&::CorvaneLibraryShowPaletteForm) show;
    decltype(&::CorvaneLibrarySetBoundsRect) bounds;
    decltype(&::CorvaneLibraryOpenLibrary) open;
    decltype(&::CorvaneLibraryCloseLibrary) close;
    decltype(&::CorvaneLibrarySearchParameter) search;
    decltype(&::CorvaneLibraryGetPreviewImageSize) previewSize;
    decltype(&::CorvaneLibraryGetPreviewImage) preview;
};

Entries& Service() {
    static Entries e = [] {
        Entries entries{};
        void* m = dlopen(CORVANELIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!m) return entries;
        auto get = [m](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(m, name));
        };
        get(entries.create, "CorvaneLibraryCreatePaletteForm");
        get(entries.release, "CorvaneLibraryReleasePaletteForm");
        get(entries.show, "CorvaneLibraryShowPaletteForm");
        get(entries.bounds, "CorvaneLibrarySetBoundsRect");
        get(entries.open, "CorvaneLibraryOpenLibrary");
        get(entries.close, "CorvaneLibraryCloseLibrary");
        get(entries.search, "CorvaneLibrarySearchParameter");
        get(entries.previewSize, "CorvaneLibraryGetPreviewImageSize");
        get(entries.preview, "CorvaneLibraryGetPreviewImage");
        return entries;
    }();
    return e;
}

// 10,000 materials of the sample library's kinds, their previews taken in turn from it.
class GeneratedFolder {
public:
    GeneratedFolder() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        path_ = mkdtemp(pattern);
        std::vector<std::pair<std::string, std::string>> samples; // text, preview name
        for (const auto& entry : fs::directory_iterator(SAMPLE_LIBRARY)) {
            if (entry.path().extension() != ".cvmat") continue;
            std::ifstream in(entry.path());
            samples.emplace_back(std::string((std::istreambuf_iterator<char>(in)), {}),
                                 entry.path().stem().string());
        }
        fs::create_directories(path_ / "previews");
        fs::create_directories(path_ / "textures");
        for (const auto& [text, stem] : samples)
            fs::copy_file(fs::path(SAMPLE_LIBRARY) / "previews" / (stem + ".png"),
                          path_ / "previews" / (stem + ".png"));
        for (const auto& entry : fs::directory_iterator(fs::path(SAMPLE_LIBRARY) / "textures"))
            fs::copy_file(entry.path(), path_ / "textures" / entry.path().filename());
        for (int i = 0; i < kMaterials; ++i) {
            const auto& [text, stem] = samples[i % samples.size()];
            std::string copy = text;
            const auto name = copy.find("name: ");
            copy.insert(copy.find('\n', name), " " + std::to_string(i));
            char file[64];
            std::snprintf(file, sizeof file, "m%05d-%s.cvmat", i, stem.c_str());
            std::ofstream(path_ / file) << copy;
        }
        first_ = (path_ / "m00000-blue-plastic.cvmat").string();
        if (!fs::exists(first_)) first_ = (path_ / fs::directory_iterator(path_)->path()).string();
    }
    ~GeneratedFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Path() const { return path_.string(); }
    const std::string& AMaterial() const { return first_; }

private:
    fs::path path_;
    std::string first_;
};

GeneratedFolder& Folder() {
    static GeneratedFolder folder;
    return folder;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The host: a window with the panel the palette goes into (the host's own 328 x 289).
struct HostWindow {
    QWidget window;
    QWidget* panel;
    HostWindow() : panel(new QWidget(&window)) {
        window.resize(600, 460);
        panel->setGeometry(0, 164, 328, 289);
        window.show();
        panel->winId();
        QApplication::processEvents();
    }
};

void BM_PaletteFirstPaint(benchmark::State& state) {
    Entries& e = Service();
    const std::string folder = Folder().Path();
    HostWindow host;
    int shown = 0;
    for (auto _ : state) {
        const CvnPalette palette = e.create(folder.c_str());
        e.show(palette, host.panel->winId());
        e.bounds(palette, 0, 0, host.panel->width(), host.panel->height());
        host.window.repaint(); // paints the palette with its first rows, synchronously
        state.PauseTiming();
        auto* grid = host.panel->findChild<QListView*>();
        shown = grid ? grid->model()->rowCount() : 0;
        e.release(palette);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = shown;
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PaletteFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// From creation until every thumbnail in view has been read and painted.
void BM_PaletteVisibleThumbnails(benchmark::State& state) {
    Entries& e = Service();
    const std::string folder = Folder().Path();
    HostWindow host;
    for (auto _ : state) {
        const CvnPalette palette = e.create(folder.c_str());
        e.show(palette, host.panel->winId());
        e.bounds(palette, 0, 0, host.panel->width(), host.panel->height());
        host.window.repaint();
        auto* grid = host.panel->findChild<QListView*>();
        auto ready = [grid] {
            const QRect view = grid->viewport()->rect();
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                const QModelIndex index = grid->model()->index(row, 0);
                if (!grid->visualRect(index).intersects(view)) break;
                if (grid->model()->data(index, Qt::UserRole + 2).toInt() == 0) return false;
            }
            return true;
        };
        while (!ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        host.window.repaint();
        state.PauseTiming();
        e.release(palette);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PaletteVisibleThumbnails)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the host does with a dropped material.
void BM_OpenSearchPreview(benchmark::State& state) {
    Entries& e = Service();
    const std::string file = Folder().AMaterial();
    std::vector<char> type(CVN_SEARCH_TYPE_SIZE), value(CVN_SEARCH_VALUE_SIZE),
        description(CVN_SEARCH_DESCRIPTION_SIZE);
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        const CvnLibrary library = e.open(file.c_str());
        CvnLibrary sub = 0;
        int32_t spare = 0;
        e.search(library, "Color", type.data(), value.data(), description.data(), &sub, &spare);
        int32_t w = 0, h = 0;
        if (e.previewSize(library, &w, &h) == 1) {
            pixels.resize(static_cast<size_t>(w) * h);
            e.preview(library, pixels.data());
        }
        e.close(library);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["preview_pixels"] = static_cast<double>(pixels.size());
}
BENCHMARK(BM_OpenSearchPreview)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    if (!Service().create) {
        std::fprintf(stderr, "palette_bench: cannot load %s\n", CORVANELIB_PATH);
        return 1;
    }
    Folder();
    std::printf("Generated %d materials; peak memory before any palette: %.1f MB\n", kMaterials,
                PeakMegabytes());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
