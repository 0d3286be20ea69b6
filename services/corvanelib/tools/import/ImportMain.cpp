// corvane-import: takes materials (glTF files, texture-set folders and .zip archives of
// them) into a library folder; see kHelp for what it reads and writes.
#include "LibraryImport.h"
#include "PreviewProcess.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The short usage, printed after each command-line error; kHelp is the full text for --help.
constexpr const char* kUsage = "usage: corvane-import SOURCE... --into FOLDER [--replace] [--size N] [--jobs N] "
                               "[--service PATH] [--renderer PATH]\n       corvane-import --help\n";

constexpr const char* kHelp = R"(Usage: corvane-import SOURCE... --into FOLDER [OPTION]...

Takes the materials of each SOURCE into the material library FOLDER, where the palette
shows them.

A SOURCE is one of:
  MODEL.gltf, MODEL.glb  a glTF 2.0 file (a .gltf with its buffers and images beside it);
                         every material of it
  FOLDER                 a texture-set folder: maps named <set>_<map>, PNG or JPEG, where
                         <map> is Color, BaseColor, Albedo or Diffuse; NormalGL, NormalDX or
                         Normal; Roughness; Metalness or Metallic; AmbientOcclusion or AO;
                         Displacement or Height; Opacity; or diff, nor_gl, nor_dx, rough,
                         metal, arm, disp, ao (any case, - or _ between the parts, a
                         resolution such as 2K in the name); one material for each set
  ARCHIVE.zip            a .zip of a texture-set folder, read the same way

What it writes into FOLDER, and prints as it goes:
  <name>.cvmat                each material, named after it
  textures/<name>-<map>.png   its maps (.jpg for JPEG images); an image whose bytes are in
                              textures/ already uses that file
  previews/<name>.png         its preview, rendered by the renderer service
The files of one source are moved into place together once all of them are complete, all
or none: a source that fails leaves nothing behind, and what an import killed on the way
left, the next import into FOLDER puts back and clears. Imports into one folder take turns:
one that finds another running says so and waits for it.

A material imported again from a file of the same name (the same material of it) is
skipped and said so, or updated in place with --replace. A material whose numbers glTF does
not allow is not imported, named with the field and its value; the others are.

Options:
  --into FOLDER    the library folder to write into; it must exist
  --replace        update the materials imported before from the same source material
  --size N         the previews' side in pixels, 16 to 1024 (default 128)
  --jobs N         previews rendered at once, 1 to 64 (default: the processors this command
                   may run on, at most 8)
  --service PATH   the material library service (default CorvaneLF/CorvaneLib.dll beside
                   this program)
  --renderer PATH  the renderer service (default LfWrapper.dll beside this program)
  --help           print this help and exit
  --preview-worker used by corvane-import itself: a process that renders previews

Exit status:
  0  every material of every source is in the library (imported now, or before)
  1  a source or a material was not imported (each is named on standard error)
  2  the command line is wrong

Example:
  corvane-import robot.glb Bricks_2K.zip --into ~/.local/share/tavrel/library
)";

// Prints the message and the short usage to standard error and returns 2, the exit status for a
// wrong command line; main returns this value directly.
int Usage(const std::string& message)
{
    std::fprintf(stderr, "corvane-import: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The running program's path, read from /proc/self/exe. It is empty on failure, and the default
// service paths then become relative to the current folder.
fs::path ProgramPath()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

// from_chars must use up the whole text, so "12px", "" and " 5" fail; the value must then also lie
// within low to high, inclusive.
bool WholeNumber(const char* text, int low, int high, int& out)
{
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc{} && p == end && out >= low && out <= high;
}

// Counts the processors this process may run on according to its affinity mask; the result is at
// least 1, and 1 if the call fails.
int Processors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> sources;
    fs::path folder;
    corvane_import::Options options;
    corvane_import::PreviewSettings settings;
    const fs::path program = ProgramPath();
    settings.service = program.parent_path() / "CorvaneLF" / "CorvaneLib.dll";
    settings.renderer = program.parent_path() / "LfWrapper.dll";
    // The default number of jobs is the processors available, capped at 8; --jobs may raise it to
    // as many as 64.
    int jobs = std::min(Processors(), 8);
    bool worker = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options that take a value read argv[++i], so the value is used up here and never
        // mistaken for a source.
        bool value = i + 1 < argc;
        // Builds messages such as "--into needs the library folder".
        auto needs = [&](const char* what) { return Usage(arg + " needs " + what); };
        // --help prints and exits at its place in the line; an error in an earlier argument has
        // already returned.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--into") {
            if (!value)
                return needs("the library folder");
            folder = argv[++i];
        } else if (arg == "--replace") {
            options.replace = true;
        } else if (arg == "--size") {
            // When no value follows, the || stops before argv[++i] is evaluated, so nothing past
            // the end is read.
            if (!value || !WholeNumber(argv[++i], 16, 1024, settings.size))
                return Usage("--size takes a whole number of pixels from 16 to 1024");
        } else if (arg == "--jobs") {
            if (!value || !WholeNumber(argv[++i], 1, 64, jobs))
                return Usage("--jobs takes a whole number from 1 to 64");
        } else if (arg == "--service") {
            if (!value)
                return needs("the path of the material library service");
            settings.service = argv[++i];
        } else if (arg == "--renderer") {
            if (!value)
                return needs("the path of the renderer service");
            settings.renderer = argv[++i];
        } else if (arg == "--preview-worker") {
            worker = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                sources.push_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option \"" + arg + "\"");
        } else {
            sources.push_back(arg);
        }
    }
    // In worker mode the checks for sources and --into are skipped; this process only serves
    // previews with the settings it was given.
    if (worker)
        return corvane_import::ServePreviews(settings);
    // Sources are checked before the folder, so a command line lacking both reports the missing
    // SOURCE.
    if (sources.empty())
        return Usage("no SOURCE given");
    if (folder.empty())
        return Usage("no --into FOLDER given");

    // The first worker starts at once, so that services that do not load are said before
    // anything is read; the others when they are first needed.
    std::vector<std::unique_ptr<corvane_import::PreviewProcess>> workers;
    std::string error;
    workers.push_back(std::make_unique<corvane_import::PreviewProcess>());
    // If the first worker fails to start, the import stops with status 1 before any source is read
    // or anything is written.
    if (!workers[0]->Start(program, settings, error)) {
        std::fprintf(stderr, "corvane-import: %s\n", error.c_str());
        return 1;
    }
    // Each job has its own PreviewProcess and one previewer bound to it, so ImportIntoLibrary
    // renders as many previews at once as there are jobs.
    for (int k = 1; k < jobs; ++k)
        workers.push_back(std::make_unique<corvane_import::PreviewProcess>());
    for (int k = 0; k < jobs; ++k) {
        // The lambda holds a raw pointer; workers lives until main returns, so the pointer stays
        // valid while ImportIntoLibrary runs.
        auto* process = workers[static_cast<size_t>(k)].get();
        // A worker that ended while it rendered is started again, and the preview tried once
        // more: a material that brings it down again is refused.
        options.previewers.push_back([process, program, settings](const fs::path& material, const fs::path& png,
                                                                   std::string& why) {
            // On attempt 0 the preview is rendered. If that fails and the process has ended, the
            // loop restarts the process and tries attempt 1; a second failure returns false. A
            // failure while the process is still running returns false at once, with no retry.
            for (int attempt = 0;; ++attempt) {
                if (process->Ended() && !process->Start(program, settings, why))
                    return false;
                if (process->Render(material, png, why))
                    return true;
                if (!process->Ended() || attempt == 1)
                    return false;
            }
        });
    }
    // Sources are taken in the order given; stdout gets progress and stderr gets refusals and
    // failures.
    corvane_import::Result result =
        corvane_import::ImportIntoLibrary(sources, folder, options, corvane_import::PrintedProgress(stdout, stderr));
    // Any refused material or failed source makes the result incomplete, and the exit status is
    // then 1.
    return result.Complete() ? 0 : 1;
}
