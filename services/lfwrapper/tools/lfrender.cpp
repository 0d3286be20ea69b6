// lfrender: renders a scene text (the form ASCIIServer reads and writes) with the renderer
// service beside it.
//
//   lfrender [--camera ID] [--] SCENE OUT.tga [WIDTHxHEIGHT]
//
// The scene is read through the service's own entries; the camera (the first of the scene,
// or the one whose identifier the text gives it) renders into OUT.tga, at 640x480 unless a
// size is given. The scene's own imagers are left out: the image goes to OUT.tga only.
// Options may come anywhere before "--"; what follows it is taken as files and a size
// only, so that a file whose name begins with "-" can be named. Exit status 0 when the
// image is written; 1 when the scene or the render fails (nothing is written then); 2 for
// a wrong command line.
#include "LfWrapperEntries.h"
#include "RegularFile.h"
#include "ServiceLoader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: lfrender [--camera ID] [--] SCENE OUT.tga [WIDTHxHEIGHT]\n"
    "(a file whose name begins with \"-\" goes after \"--\")\n";
constexpr const char* kHelp = R"(Usage: lfrender [--camera ID] [--] SCENE OUT.tga [WIDTHxHEIGHT]

Renders the scene text SCENE with the renderer service LfWrapper.dll beside this program
and writes the picture as the true-color TGA image OUT.tga.

A scene text has the line "lfscene 1" first, then one line for each step that builds the
scene (the form the renderer writes and reads), for example:
  lfscene 1
  new light 1 "point" "position" v4,-3.5,4.5 "color" v100,100,100
  light-on 1
  new material 2 "plastic" "color" v0.9,0.3,0.1 "roughness" f0.3
  material-begin 2
  new object 3 "sphere" "radius" f2
  new object 4 "surface-engine" "surfaces" #3
  add-object 4
  material-end
  new camera 5 "pinhole" "eye" v4,0,3 "aim" v0,0,0
Values are "text", iN (a whole number), fX (a number), vX,Y,Z (a vector) and #ID (an
element of the text). The scene's own imagers are left out: the image goes to OUT.tga only.
The renderer prints its progress on standard output.

Arguments and options:
  SCENE           the scene text to read, a regular file of at most 256 MB
  OUT.tga         the image to write; it is replaced only once the render is complete
  WIDTHxHEIGHT    the image's size, each side 1 to 16384 pixels (default 640x480)
  --camera ID     render with the camera of that identifier (default: the scene's first)
  --              what follows is files and a size only: a file whose name begins with
                  "-" goes after it
  --help          print this help and exit

Exit status:
  0  the image is written
  1  the scene cannot be read, has a fault (said with its line number), has no such camera,
     or the image cannot be written; nothing is written then
  2  the command line is wrong

Example:
  lfrender --camera 5 scene.lfs preview.tga 400x300
)";
constexpr size_t kMaxScene = size_t{256} << 20; // what the service reads at most

int Fail(const std::string& message)
{
    std::fprintf(stderr, "lfrender: %s\n", message.c_str());
    return 1;
}

int Usage(const std::string& message)
{
    std::fprintf(stderr, "lfrender: %s\n%s", message.c_str(), kUsage);
    return 2;
}

std::optional<int> Whole(std::string_view text)
{
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// "640x480" to its two sizes.
bool ParseSize(std::string_view text, int* width, int* height)
{
    size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    std::optional<int> w = Whole(text.substr(0, x)), h = Whole(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > LF_MAX_IMAGE_SIDE || *h > LF_MAX_IMAGE_SIDE)
        return false;
    *width = *w;
    *height = *h;
    return true;
}

std::optional<std::string> ReadFile(const std::string& path, std::string* error)
{
    std::string text;
    if (!shared::ReadRegularFile(path, kMaxScene, text, *error))
        return std::nullopt;
    return text;
}

// The scene text as the tool hands it to the service: the lines that make or open imagers
// become comments (the line numbers stay), so that the image goes only where the command
// line says. Also finds the cameras: the proxy numbers the elements 1, 2, 3, ... in the
// order the remaining lines make them.
struct Scene {
    std::string text;
    std::vector<std::pair<std::string, LfIdent>> cameras; // identifier in the text, in the proxy
};

Scene Prepare(const std::string& text)
{
    Scene scene;
    LfIdent made = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + at, next - at);
        std::vector<std::string_view> words;
        for (size_t i = 0; i < line.size() && words.size() < 3;) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
                ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                ++i;
            if (i > start)
                words.emplace_back(line.substr(start, i - start));
        }
        bool imager = !words.empty() &&
                      (words[0] == "imager-begin" || words[0] == "imager-end" ||
                       (words[0] == "new" && words.size() > 1 && words[1] == "imager"));
        if (imager) {
            scene.text += "#";
            if (line.back() == '\n')
                scene.text += '\n';
        } else {
            scene.text.append(line);
            if (words.size() == 3 && words[0] == "new") {
                ++made;
                if (words[1] == "camera")
                    scene.cameras.emplace_back(std::string(words[2]), made);
            }
        }
        at = next;
    }
    return scene;
}

// The service's entries.
using Service = lfwrapper::Entries;

// The service beside this program, by its full path: the program carries no search path of
// its own, so the loader finds the C library straight from its cache instead of trying a
// dozen folders beside the program first. Where the program cannot tell its own path, the
// bare name, for the loader's search.
std::string ServicePath()
{
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof self))
        return "LfWrapper.dll";
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path + "LfWrapper.dll";
}

// An anonymous in-memory file holding text; -1 on failure.
int MemoryFile(const char* name, const std::string& text)
{
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

// Reads the scene text into the proxy. The service reads it from an in-memory file and names
// that file in its messages; they are passed on naming the scene's own path.
bool ReadScene(const Service& lf, LfHandle proxy, const Scene& scene, const std::string& scenePath)
{
    int fd = MemoryFile("lfrender-scene", scene.text);
    if (fd < 0)
        return Fail(std::string("cannot hold the scene in memory: ") + std::strerror(errno)), false;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::fflush(stderr);
    int saved = ::dup(2);
    int messages = memfd_create("lfrender-messages", MFD_CLOEXEC);
    if (saved >= 0 && messages >= 0)
        ::dup2(messages, 2);
    LfHandle stream = lf.CreateFileIOAStream(path.c_str(), "r");
    bool ok = stream && lf.ASCIIServer(proxy, stream) == 1;
    if (stream)
        lf.DestroyFileIOAStream(stream);
    std::fflush(stderr);
    if (saved >= 0 && messages >= 0) {
        ::dup2(saved, 2);
        std::string text;
        char buffer[4096];
        ssize_t n;
        ::lseek(messages, 0, SEEK_SET);
        while ((n = ::read(messages, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        for (size_t at; (at = text.find(path)) != std::string::npos;)
            text.replace(at, path.size(), scenePath);
        std::fputs(text.c_str(), stderr);
    }
    if (saved >= 0)
        ::close(saved);
    if (messages >= 0)
        ::close(messages);
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::optional<std::string> cameraArg;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "--camera") {
            if (i + 1 >= argc)
                return Usage("--camera needs the identifier of a camera of the scene");
            cameraArg = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            return Usage("unknown option \"" + arg + "\" (a file whose name begins with \"-\" goes after \"--\")");
        }
    }
    if (positional.size() < 2 || positional.size() > 3)
        return Usage(positional.size() < 2 ? "a scene and an output file are needed" : "too many arguments");
    const std::string& scenePath = positional[0];
    const std::string& outPath = positional[1];
    int width = 640, height = 480;
    if (positional.size() == 3 && !ParseSize(positional[2], &width, &height))
        return Usage("the size \"" + positional[2] + "\" is not WIDTHxHEIGHT with 1 to " +
                     std::to_string(LF_MAX_IMAGE_SIDE) + " pixels a side");

    std::string error;
    std::optional<std::string> text = ReadFile(scenePath, &error);
    if (!text)
        return Fail("cannot read the scene \"" + scenePath + "\": " + error);
    Scene scene = Prepare(*text);
    LfIdent camera = 0;
    if (cameraArg) {
        for (const auto& [id, made] : scene.cameras)
            if (id == *cameraArg)
                camera = made;
        if (!camera) {
            std::string list;
            for (const auto& c : scene.cameras)
                list += (list.empty() ? "" : ", ") + c.first;
            return Fail("the scene \"" + scenePath + "\" has no camera " + *cameraArg +
                        (list.empty() ? std::string(" (it has none)") : " (its cameras: " + list + ")"));
        }
    } else if (scene.cameras.empty()) {
        return Fail("the scene \"" + scenePath + "\" has no camera");
    } else {
        camera = scene.cameras.front().second;
    }

    Service lf{};
    try {
        lf = service_loader::Load<Service>(ServicePath());
    } catch (const service_loader::LoadError& e) {
        return Fail(std::string("the renderer service: ") + e.what());
    }
    LfHandle proxy = lf.CreateLocalSceneProxy();
    if (!proxy)
        return Fail("the renderer service made no scene");
    bool ok = ReadScene(lf, proxy, scene, scenePath);
    if (ok) {
        LfHandle args = lf.CreateArgList();
        lf.AL_Add_String(args, "file");
        lf.AL_Add_String(args, outPath.c_str());
        LfIdent imager = lf.LSP_NewImager(proxy, "tga-saver", args);
        lf.DestroyArgList(args);
        ok = imager && lf.LSP_ImagerBegin(proxy, imager) == 1 && lf.LSP_Render(proxy, camera, width, height) == 1;
    }
    lf.DestroyLocalSceneProxy(proxy);
    if (!ok)
        return Fail("nothing written to \"" + outPath + "\"");
    return 0;
}
