// The palette on generated folders of 10,000 and 100,000 materials, each with a preview of
// its own. Every figure comes from a fresh process (this program started again with
// --child): the time from creating the palette to its first paint inside a host window,
// until the search knows every material's texts, and until the thumbnails in view are
// painted; the child's whole life, wall and CPU; its peak memory. The first run of a
// folder finds no index in the cache folder (a first start), the later ones find the one
// the runs before left. The runs with an index are held against the targets (10,000
// materials: first paint < 50 ms, every material searchable < 100 ms, both wall); the
// palette's own threads show in the process's CPU, not in the window thread's. Then, in
// this process, the cost of what the host does on a drop: open one material, search its
// "Color" and read its preview image.
#include "CorvaneLibEntries.h"
#include "ServiceLoader.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

using Entries = corvanelib::Entries;

// The service, loaded at the first call; the process ends, naming the reason, when it cannot
// be loaded or lacks an entry.
Entries& Service() {
    static Entries e = [] {
        try {
            return service_loader::Load<Entries>(CORVANELIB_PATH);
        } catch (const service_loader::LoadError& error) {
            std::fprintf(stderr, "palette_bench: %s\n", error.what());
            std::exit(1);
        }
    }();
    return e;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time in milliseconds: of the calling thread, or of the whole process.
double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// ---- the generated folder ---------------------------------------------------------------

const char* const kKinds[] = {"plastic", "matte", "metal"};
const char* const kWords[] = {"amber", "slate", "moss", "ivory", "rust", "teal", "coal",
                              "sand", "plum", "frost", "olive", "brass", "coral", "ash"};

// A shaded disc, one for each of a few colors; each preview tints its own copy and carries
// its number in a row of pixels, so that no two files are alike.
void WritePreview(const fs::path& path, int index, int side) {
    static std::vector<QImage> discs;
    if (discs.empty() || discs[0].width() != side) {
        discs.clear();
        for (int hue = 0; hue < 360; hue += 30) {
            QImage image(side, side, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor color = QColor::fromHsv(hue, 150, 200);
            QRadialGradient light(side * 0.35, side * 0.35, side * 0.6);
            light.setColorAt(0, color.lighter(170));
            light.setColorAt(1, color.darker(250));
            painter.setBrush(light);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(side * 0.06, side * 0.06, side * 0.88, side * 0.88));
            painter.end();
            discs.push_back(image);
        }
    }
    QImage image = discs[static_cast<std::size_t>(index) % discs.size()].copy();
    const int tint = index % 64;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb(qRed(line[x]), std::min(255, qGreen(line[x]) + tint), qBlue(line[x]));
    }
    for (int bit = 0; bit < 20; ++bit)
        image.setPixel(bit, side - 1, (index >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    image.save(QString::fromStdString(path.string()), "PNG", 80);
}

std::string MaterialText(int i) {
    const char* kind = kKinds[i % 3];
    const char* word = kWords[i % 14];
    char text[1024];
    std::snprintf(text, sizeof text,
                  "corvane-material 1\nname: %s %s %d\npreview: previews/m%06d.png\n"
                  "rough-color: %s, number %d\nrough-map: none\n\n"
                  "parameter Color\n  type: @vc3\n  value: 0.%03d 0.5 0.%03d\n  range: 0 1\n"
                  "  description: Base color of the %s (red, green, blue as shown on screen)\n\n"
                  "render %s\n  color: =Color\n",
                  word, kind, i, i, word, i, i % 1000, (i * 7) % 1000, kind, kind);
    return text;
}

// Makes (or finds made before) a folder of count materials under the system's temporary
// folder; every file's time is set an hour back, as a library's files are old.
fs::path MakeFolder(int count, int previewSide) {
    const fs::path folder = fs::temp_directory_path() /
                            ("corvane-bench-" + std::to_string(count) + "-" + std::to_string(previewSide));
    const fs::path done = folder / ".complete";
    if (fs::exists(done)) return folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder / "previews");
    const auto start = Clock::now();
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m%06d.cvmat", i);
        std::ofstream(folder / name) << MaterialText(i);
        char preview[32];
        std::snprintf(preview, sizeof preview, "m%06d.png", i);
        WritePreview(folder / "previews" / preview, i, previewSide);
        fs::last_write_time(folder / name, past, ec);
    }
    std::ofstream(done) << "";
    std::printf("generated %d materials with %dx%d previews in %s (%.1f s)\n", count, previewSide,
                previewSide, folder.c_str(), Ms(Clock::now() - start) / 1000);
    return folder;
}

// ---- one measurement, in a fresh process ----------------------------------------------

std::string Property(CvnPalette palette, const char* name) {
    char buffer[64] = "";
    Service().GetProperty(palette, name, buffer, sizeof buffer);
    return buffer;
}

int Child(const char* folder) {
    Entries& e = Service();
    QWidget window;
    QWidget* panel = new QWidget(&window);
    window.resize(600, 460);
    panel->setGeometry(0, 164, 328, 289);
    window.show();
    panel->winId();
    QApplication::processEvents();

    const auto start = Clock::now();
    const double threadStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const CvnPalette palette = e.CreatePaletteForm(folder);
    e.ShowPaletteForm(palette, panel->winId());
    e.SetBoundsRect(palette, 0, 0, panel->width(), panel->height());
    window.repaint(); // paints the palette with its first rows, synchronously
    const double paint = Ms(Clock::now() - start);
    const double paintCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    double searchableCpu = -1;

    auto* grid = panel->findChild<QListView*>();
    auto thumbnailsIn = [grid] {
        const QRect view = grid->viewport()->rect();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QModelIndex index = grid->model()->index(row, 0);
            if (!grid->visualRect(index).intersects(view)) break;
            if (grid->model()->data(index, Qt::UserRole + 2).toInt() == 0) return false;
        }
        return true;
    };
    double searchable = -1, thumbnails = -1;
    const auto limit = start + std::chrono::seconds(120);
    while ((searchable < 0 || thumbnails < 0) && Clock::now() < limit) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (searchable < 0 && Property(palette, CVN_PALETTE_SEARCH_READY) == "1") {
            searchable = Ms(Clock::now() - start);
            searchableCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        }
        if (thumbnails < 0 && thumbnailsIn()) {
            window.repaint();
            thumbnails = Ms(Clock::now() - start);
        }
        if (searchable < 0 || thumbnails < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string items = Property(palette, CVN_PALETTE_ITEM_COUNT);
    e.ReleasePaletteForm(palette); // writes the folder's index for the next start
    QApplication::processEvents();
    std::printf("%.1f %.1f %.1f %.1f %.1f %s\n", paint, paintCpu, searchable, searchableCpu,
                thumbnails, items.c_str());
    return 0;
}

struct Run {
    double paint = -1, paintCpu = -1, searchable = -1, searchableCpu = -1, thumbnails = -1;
    long items = 0;
    double wall = 0, cpu = 0, peakMb = 0;
};

Run RunChild(const char* self, const fs::path& folder, const fs::path& cache) {
    int out[2];
    Run run;
    if (pipe(out) != 0) return run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        execl(self, self, "--child", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wall = Ms(Clock::now() - start);
    run.cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    run.peakMb = usage.ru_maxrss / 1024.0;
    std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %ld", &run.paint, &run.paintCpu, &run.searchable,
                &run.searchableCpu, &run.thumbnails, &run.items);
    return run;
}

void PrintLoad() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// What the palette is to reach on a folder, from its creation, once an index is there.
struct Targets {
    double paint = 0;      // first paint, wall
    double searchable = 0; // every material searchable, wall
};

// The median and the worst of the runs that found an index.
void PrintAgainstTarget(const char* what, std::vector<double> figures, double target) {
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2], worst = figures.back();
    std::printf("%-32s median %7.1f  worst %7.1f", what, median, worst);
    if (target > 0) std::printf("   target < %.0f: %s", target, worst < target ? "met" : "NOT met");
    std::printf("\n");
}

void Measure(const char* self, int count, int previewSide, int runs, Targets targets) {
    const fs::path folder = MakeFolder(count, previewSide);
    const fs::path cache = fs::temp_directory_path() / ("corvane-bench-cache-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(cache, ec);
    std::printf("\n%d materials, a fresh process each run (run 1 without an index), in ms\n", count);
    PrintLoad();
    std::printf("From the palette's creation: its first paint (wall, and CPU of the window's\n"
                "thread), every material searchable (wall, and CPU of the process), the\n"
                "thumbnails in view painted (wall). Then the child's whole life: wall, CPU\n"
                "(user + system) and peak memory.\n");
    std::printf("%4s %9s %9s %10s %10s %10s %7s %9s %9s %8s\n", "run", "paint", "paint cpu",
                "search", "search cpu", "thumbs", "items", "process", "proc cpu", "peak MB");
    std::vector<double> paints, searchables;
    for (int i = 1; i <= runs; ++i) {
        const Run r = RunChild(self, folder, cache);
        std::printf("%4d %9.1f %9.1f %10.1f %10.1f %10.1f %7ld %9.1f %9.1f %8.1f\n", i, r.paint,
                    r.paintCpu, r.searchable, r.searchableCpu, r.thumbnails, r.items, r.wall,
                    r.cpu, r.peakMb);
        std::fflush(stdout);
        if (i == 1) continue;
        // A run that failed counts as missing its target.
        paints.push_back(r.paint < 0 || r.items != count ? 1e9 : r.paint);
        searchables.push_back(r.searchable < 0 || r.items != count ? 1e9 : r.searchable);
    }
    PrintLoad();
    if (!paints.empty()) {
        std::printf("Runs 2-%d (with an index), wall:%s\n", runs,
                    targets.paint > 0 ? "" : " no target, as fast as it goes");
        PrintAgainstTarget("first paint", paints, targets.paint);
        PrintAgainstTarget("every material searchable", searchables, targets.searchable);
    }
    fs::remove_all(cache, ec);
}

// What the host does with a dropped material.
fs::path gDropFile;
void BM_OpenSearchPreview(benchmark::State& state) {
    Entries& e = Service();
    const std::string file = gDropFile.string();
    std::vector<char> type(CVN_SEARCH_TYPE_SIZE), value(CVN_SEARCH_VALUE_SIZE),
        description(CVN_SEARCH_DESCRIPTION_SIZE);
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        const CvnLibrary library = e.OpenLibrary(file.c_str());
        CvnLibrary sub = 0;
        int32_t spare = 0;
        e.SearchParameter(library, "Color", type.data(), value.data(), description.data(), &sub, &spare);
        int32_t w = 0, h = 0;
        if (e.GetPreviewImageSize(library, &w, &h) == 1) {
            pixels.resize(static_cast<size_t>(w) * h);
            e.GetPreviewImage(library, pixels.data());
        }
        e.CloseLibrary(library);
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
    Service(); // loaded before anything is measured
    if (argc == 3 && std::string(argv[1]) == "--child") return Child(argv[2]);

    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    // The 100,000-material folder has smaller previews, to keep its making short.
    Measure(self, 10000, 128, 6, Targets{50, 100});
    Measure(self, 100000, 64, 3, Targets{});

    gDropFile = MakeFolder(10000, 128) / "m000000.cvmat";
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
