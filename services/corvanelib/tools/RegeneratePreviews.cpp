// corvane-previews: renders the preview image of every material in a library folder.
//
//   corvane-previews [--size N] [--renderer PATH] [--service PATH] [--placeholder] [--] FOLDER
//
// Each *.cvmat file of FOLDER is opened through the material library service and put on
// the preview sphere of the renderer service: the scene the host renders (a point light, a
// sphere of radius 2, a pinhole camera) with a fill light, an environment light and the
// camera's neutral tone (lfwrapper::BuildPreviewScene). The image goes to the file the material
// names under "preview"; the material file itself is left alone. A material that names no
// preview gets one at previews/<file name>.png, and its file a "preview" line after its
// header line, every other byte of it kept.
// --placeholder draws a simply shaded sphere of the material's color instead of rendering.
#include "DisplayColor.h"
#include "CorvaneLibEntries.h"
#include "PreviewRenderer.h"
#include "RegularFile.h"
#include "SafeWrite.h"
#include "ServiceLoader.h"
#include "TgaReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using corvane_preview::Renderer;

using Service = corvanelib::Entries;

// A preview: its pixels as 0xAARRGGBB, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The renderer's image in the TGA file at path.
bool ReadRendered(const std::string& path, Image& image) {
    shared::TgaImage tga;
    std::string error;
    if (!shared::ReadTgaFile(path, tga, error)) return false;
    image = {tga.width, tga.height, tga.Argb()};
    return true;
}

bool Render(Renderer& r, Service& s, CvnLibrary library, int size, const std::string& tga) {
    const LfHandle proxy = r.CreateLocalSceneProxy();
    if (!proxy) return false;
    LfIdent material = 0;
    const LfIdent camera = lfwrapper::BuildPreviewScene(
        r, proxy, tga.c_str(), [&] { return material = s.GetRenderIdent(library, proxy); }, true);
    const bool ok = material != 0 && r.LSP_Render(proxy, camera, size, size) == 1;
    r.DestroyLocalSceneProxy(proxy);
    return ok;
}

// The material's color: its "Color" parameter, else the literal color of its render block.
bool MaterialColor(Service& s, CvnLibrary library, double rgb[3]) {
    std::vector<char> type(CVN_SEARCH_TYPE_SIZE), value(CVN_SEARCH_VALUE_SIZE),
        description(CVN_SEARCH_DESCRIPTION_SIZE);
    std::string text;
    if (s.SearchParameter(library, "Color", type.data(), value.data(),
                                        description.data(), nullptr, nullptr) == 1) {
        text = value.data();
    } else {
        char line[4096];
        s.PrepareGetData(library);
        while (s.GetNextDataAsString(library, line, sizeof line) == 1)
            if (std::strncmp(line, "color: ", 7) == 0) text = line + 7;
    }
    if (text.empty() || text[0] == '=') return false;
    for (auto& ch : text)
        if (ch == ',') ch = '.';
    return std::sscanf(text.c_str(), "%lf %lf %lf", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

// A lit sphere drawn without the renderer, for when it is not at hand. display is the
// material's color as its file holds it; it is shaded in linear light, as the renderer
// shades it.
Image Placeholder(const double display[3], int size) {
    double rgb[3];
    for (int i = 0; i < 3; ++i) rgb[i] = corvane::DisplayToLinear(display[i]);
    Image image{size, size, std::vector<uint32_t>(static_cast<std::size_t>(size) * size)};
    const double light[3] = {0.45, -0.55, 0.70};
    const double norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size * 2 - 1, v = 1 - (y + 0.5) / size * 2;
            const double r2 = (u * u + v * v) / 0.81;
            double c[3] = {0.02, 0.02, 0.02};
            if (r2 <= 1) {
                const double n[3] = {u / 0.9, v / 0.9, std::sqrt(1 - r2)};
                const double d = std::max(0.0, (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / norm);
                const double h = std::pow(std::max(0.0, n[2] * 0.5 + d * 0.5), 40) * 0.5;
                for (int i = 0; i < 3; ++i) c[i] = rgb[i] * (0.08 + 0.92 * d) + h;
            }
            uint32_t p = 0xFF000000u;
            for (int i = 0; i < 3; ++i) {
                const double srgb = std::pow(std::clamp(c[i], 0.0, 1.0), 1 / 2.2);
                p |= uint32_t(std::lround(srgb * 255)) << (16 - 8 * i);
            }
            image.pixels[static_cast<std::size_t>(y) * size + x] = p;
        }
    return image;
}

std::string PreviewRecord(Service& s, CvnLibrary library) {
    char line[4096];
    s.PrepareGetData(library);
    while (s.GetNextDataAsString(library, line, sizeof line) == 1)
        if (std::strncmp(line, "preview: ", 9) == 0) return line + 9;
    return {};
}

// Writes the image as PNG at `relative` inside `folder`, as the service writes previews.
bool SavePng(const Image& image, const fs::path& folder, const std::string& relative) {
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                    static_cast<std::size_t>(image.width) * 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG")) return false;
    std::string error;
    if (shared::WriteInsideFolder(folder.string(), relative,
                                  std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                  error))
        return true;
    std::fprintf(stderr, "corvane-previews: %s\n", error.c_str());
    return false;
}

// The text with a line "preview: PATH" after its header line, in the text's own line
// ends; every other byte kept. Empty when the text has no header line.
std::string WithPreviewLine(const std::string& text, const std::string& preview) {
    std::size_t start = 0;
    if (text.starts_with("\xEF\xBB\xBF")) start = 3;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        const std::size_t first = text.find_first_not_of(" \t\r", start);
        if (first < (end == std::string::npos ? text.size() : end) && text[first] != '#') {
            const bool crlf = end != std::string::npos && end > start && text[end - 1] == '\r';
            const std::string eol = crlf ? "\r\n" : "\n";
            std::string out = text.substr(0, next);
            if (end == std::string::npos) out += eol;
            return out + "preview: " + preview + eol + text.substr(next);
        }
        start = next;
    }
    return {};
}

// Adds the preview line to the material file at path, replacing the file whole.
bool AddPreviewLine(const std::string& path, const std::string& preview) {
    std::string text, error;
    if (!shared::ReadRegularFile(path, std::size_t{16} << 20, text, error)) {
        std::fprintf(stderr, "corvane-previews: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const std::string updated = WithPreviewLine(text, preview);
    error = path + ": no header line to add the preview line after";
    if (!updated.empty() && shared::WriteFileReplacing(path, updated, error)) return true;
    std::fprintf(stderr, "corvane-previews: %s\n", error.c_str());
    return false;
}

// The scratch folders of runs that were killed: those in the temporary folder whose lock
// nobody holds any longer.
void SweepStaleScratch(const fs::path& temporary) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(temporary, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("corvane-previews-") || name.size() != 23 ||
            !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        const int lock = ::open((entry.path() / "lock").c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (lock < 0) continue;
        struct stat info {};
        if (::fstat(lock, &info) == 0 && info.st_uid == ::getuid() &&
            ::flock(lock, LOCK_EX | LOCK_NB) == 0)
            fs::remove_all(entry.path(), ec);
        ::close(lock);
    }
}

// The material files of a folder, in order; false and a message when it cannot be read.
bool MaterialFiles(const std::string& folder, std::vector<fs::path>& files) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == CVN_LIBRARY_MATERIAL_EXTENSION) files.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "corvane-previews: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

// The preview of one material file, rendered into tga by renderer (a placeholder without
// one), saved where the material names it or else through the service. Says what became
// of it; false when no preview was saved.
bool MakePreview(Service& service, Renderer* renderer, int size, const fs::path& file, const std::string& tga) {
    const std::string path = fs::absolute(file).lexically_normal().string();
    const CvnLibrary library = service.OpenLibrary(path.c_str());
    if (!library) {
        std::printf("FAILED %s\n", file.filename().string().c_str());
        return false;
    }
    Image image;
    bool made = false;
    if (!renderer) {
        double rgb[3] = {0.85, 0.85, 0.85}; // a display grey, for a file without a color
        MaterialColor(service, library, rgb);
        image = Placeholder(rgb, size);
        made = true;
    } else {
        made = Render(*renderer, service, library, size, tga) && ReadRendered(tga, image);
        std::remove(tga.c_str());
    }
    if (!made) {
        std::fprintf(stderr, "corvane-previews: %s: no preview made\n", path.c_str());
        service.CloseLibrary(library);
        return false;
    }
    const std::string record = PreviewRecord(service, library);
    service.CloseLibrary(library);
    bool saved;
    if (record.empty()) {
        // The image first, then the file naming it: a failure between the two leaves the
        // material as it was.
        const std::string preview =
            std::string(CVN_LIBRARY_PREVIEW_FOLDER "/") + file.stem().string() + ".png";
        saved = SavePng(image, file.parent_path(), preview) && AddPreviewLine(path, preview);
    } else {
        // Only inside the library folder, whatever the file says.
        saved = SavePng(image, file.parent_path(), record);
    }
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.filename().string().c_str());
    return saved;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: corvane-previews [--size N] [--renderer PATH] [--service PATH] "
                 "[--placeholder] [--] FOLDER\n"
                 "(a folder whose name begins with \"-\" goes after \"--\")\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int size = 128;
    std::string rendererPath = CORVANE_DEFAULT_RENDERER;
    std::string servicePath = CORVANE_DEFAULT_SERVICE;
    bool placeholder = false;
    std::string folder;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || arg.empty() || arg[0] != '-') {
            if (!folder.empty()) return Usage();
            folder = arg;
        } else if (arg == "--") options = false;
        else if (arg == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
        else if (arg == "--renderer" && i + 1 < argc) rendererPath = argv[++i];
        else if (arg == "--service" && i + 1 < argc) servicePath = argv[++i];
        else if (arg == "--placeholder") placeholder = true;
        else return Usage();
    }
    if (folder.empty() || size < 16 || size > 1024) return Usage();

    Service service;
    try {
        service = service_loader::Load<Service>(servicePath);
    } catch (const service_loader::LoadError& e) {
        std::fprintf(stderr, "corvane-previews: %s\n", e.what());
        return 1;
    }
    Renderer renderer;
    if (!placeholder) {
        try {
            renderer = service_loader::Load<Renderer>(rendererPath);
        } catch (const service_loader::LoadError& e) {
            std::fprintf(stderr, "corvane-previews: %s; use --placeholder to draw stand-in previews\n", e.what());
            return 1;
        }
    }

    std::vector<fs::path> files;
    if (!MaterialFiles(folder, files)) return 1;
    // The renderer's image goes to a folder of this run's own, where no one else's file or
    // link can stand in for it. The run holds the lock inside it; the next run removes the
    // folder of one that was killed.
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    SweepStaleScratch(temporary);
    std::string scratch = (temporary / "corvane-previews-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::fprintf(stderr, "corvane-previews: cannot make a temporary folder: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const int lock = ::open((fs::path(scratch) / "lock").c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const std::string tga = (fs::path(scratch) / "preview.tga").string();

    int failures = 0;
    for (const auto& file : files)
        if (!MakePreview(service, placeholder ? nullptr : &renderer, size, file, tga)) ++failures;
    fs::remove_all(scratch, ec);
    if (lock >= 0) ::close(lock);
    return failures == 0 ? 0 : 1;
}
