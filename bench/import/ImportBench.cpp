// corvane-import's throughput as a user meets it: the whole command, previews included, on
// generated sources (a thousand plain materials; two hundred sharing one 1024 by 1024
// image). Each source is imported, round after round, by the one-process form (--jobs 1 on
// one processor) and by two preview processes on two processors (--jobs 2, pinned with
// taskset to the first two processors this bench may use), interleaved, each into a fresh
// folder; wall time and the CPU time of the command and its children, with the load average
// before each round. The files written by both forms are compared byte for byte.
//
// CORVANE_IMPORT_BEFORE, when set, names a corvane-import built before a change (which
// takes no --jobs): it runs in the same rounds, on the one processor, beside the others.
#include "ImageCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

struct Figure {
    double wall = 0, cpu = 0;
};

double CpuOfChildren()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Runs the command (argv) to its end; its wall and CPU time, children included.
Figure Time(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    double cpuBefore = CpuOfChildren();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Figure f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = CpuOfChildren() - cpuBefore;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "import_bench: %s exited with %d\n", args[3].c_str(), WEXITSTATUS(status));
    return f;
}

std::vector<int> Processors()
{
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    return cpus;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether two library folders hold the same files with the same bytes.
bool SameFiles(const fs::path& a, const fs::path& b)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file())
            continue;
        ++count;
        if (ReadAll(entry.path()) != ReadAll(b / fs::relative(entry.path(), a)))
            return false;
    }
    size_t other = 0;
    for (const auto& entry : fs::recursive_directory_iterator(b))
        other += entry.is_regular_file();
    return count == other && count > 0;
}

void WriteSources(const fs::path& folder)
{
    std::string plain = R"({"asset": {"version": "2.0"}, "materials": [)";
    for (int i = 0; i < 1000; ++i)
        plain += std::string(i ? ", " : "") + R"({"name": "plain )" + std::to_string(i) +
                 R"(", "pbrMetallicRoughness": {"baseColorFactor": [)" + std::to_string((i % 10) / 10.0) +
                 R"(, 0.5, 0.3, 1], "roughnessFactor": 0.5}})";
    std::ofstream(folder / "plain1000.gltf") << plain << "]}";

    corvane_import::Pixels image;
    image.width = image.height = 1024;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            image.rgba.insert(image.rgba.end(), {static_cast<unsigned char>(x ^ y), static_cast<unsigned char>(x * 3 + y),
                                                 static_cast<unsigned char>((x * y) >> 4), 255});
    std::ofstream(folder / "shared.png", std::ios::binary) << corvane_import::EncodePng(image);
    std::string shared = R"({"asset": {"version": "2.0"}, "images": [{"uri": "shared.png"}],
        "textures": [{"source": 0}], "materials": [)";
    for (int i = 0; i < 200; ++i)
        shared += std::string(i ? ", " : "") + R"({"name": "shared )" + std::to_string(i) +
                  R"(", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "baseColorFactor": [1, )" +
                  std::to_string((i % 10) / 10.0) + R"(, 0.5, 1]}})";
    std::ofstream(folder / "shared200.gltf") << shared << "]}";
}

} // namespace

int main()
{
    std::vector<int> cpus = Processors();
    if (cpus.size() < 2) {
        std::printf("import_bench: needs two processors, has %zu\n", cpus.size());
        return 0;
    }
    const std::string one = std::to_string(cpus[0]), two = one + "," + std::to_string(cpus[1]);
    const char* before = std::getenv("CORVANE_IMPORT_BEFORE");
    char pattern[] = "/tmp/import-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    WriteSources(root);

    struct Form {
        const char* name;
        std::string cpus;
        std::vector<std::string> tail; // after the source and --into
        std::string program = CORVANE_IMPORT_PATH;
    };
    std::vector<Form> forms = {{"one process, one processor (--jobs 1)", one, {"--jobs", "1"}},
                               {"two preview processes, two processors (--jobs 2)", two, {"--jobs", "2"}}};
    if (before)
        forms.push_back({"before the change, one processor", one, {}, before});
    std::printf("import_bench: processors %s; each figure wall / CPU (children included), seconds\n", two.c_str());
    for (const char* source : {"plain1000.gltf", "shared200.gltf"}) {
        std::printf("\n%s\n", source);
        std::vector<Figure> best(forms.size(), Figure{1e9, 1e9});
        bool same = true;
        for (int round = 1; round <= kRounds; ++round) {
            std::printf("  round %d, load average %s\n", round, LoadAverage().c_str());
            std::vector<fs::path> folders;
            for (size_t k = 0; k < forms.size(); ++k) {
                fs::path folder = root / ("library-" + std::to_string(k));
                fs::remove_all(folder);
                fs::create_directories(folder);
                std::vector<std::string> args = {"taskset", "-c", forms[k].cpus, forms[k].program,
                                                 (root / source).string(), "--into", folder.string()};
                args.insert(args.end(), forms[k].tail.begin(), forms[k].tail.end());
                Figure f = Time(args);
                std::printf("    %-52s %6.2f s wall %6.2f s CPU\n", forms[k].name, f.wall, f.cpu);
                if (f.wall < best[k].wall)
                    best[k] = f;
                folders.push_back(folder);
            }
            same = same && SameFiles(folders[0], folders[1]);
        }
        std::printf("  best of %d:", kRounds);
        for (size_t k = 0; k < forms.size(); ++k)
            std::printf("%s %.2f s", k ? "," : "", best[k].wall);
        std::printf("\n  the two forms wrote the same files: %s\n", same ? "yes" : "NO");
    }
    std::printf("\n(The issue measured the importer before this change at 11.5 s for plain1000 and 2.7 s for "
                "shared200 on one processor of an idle machine; CORVANE_IMPORT_BEFORE runs such a build here.)\n");
    fs::remove_all(root);
    return 0;
}
