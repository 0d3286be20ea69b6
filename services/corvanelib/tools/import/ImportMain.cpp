// corvane-import: takes the materials of glTF 2.0 files into a library folder.
//
//   corvane-import SOURCE... --into FOLDER [--replace] [--size N] [--service PATH] [--renderer PATH]
//
// Every material of every SOURCE (.gltf or .glb) becomes FOLDER/<name>.cvmat, its images
// FOLDER/textures/<name>.png or .jpg, and its preview, rendered by the renderer service,
// FOLDER/previews/<name>.png. Names already in FOLDER are kept (the new file gets a number)
// unless --replace is given. The services are found beside the program unless named.
// Exit status 0 when every source was imported, 1 when one failed (each failure leaves
// nothing of its source in FOLDER), 2 for a wrong command line.
#include "CorvaneLibEntries.h"
#include "GltfImport.h"
#include "PreviewRenderer.h"
#include "SafeWrite.h"
#include "ServiceLoader.h"
#include "TgaReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using corvane_preview::Renderer;

int Usage()
{
    std::fprintf(stderr, "usage: corvane-import SOURCE... --into FOLDER [--replace] [--size N] "
                         "[--service PATH] [--renderer PATH]\n");
    return 2;
}

fs::path ProgramFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

using Service = corvanelib::Entries;

// Renders a material file on the preview sphere and writes the picture as PNG.
bool RenderPreview(Renderer& renderer, Service& service, int size, const fs::path& material, const fs::path& png,
                   std::string& error)
{
    fs::path tga = png;
    tga.replace_extension(".tga");
    CvnLibrary library = service.OpenLibrary(fs::absolute(material).c_str());
    if (!library) {
        error = "the material service did not open the written file";
        return false;
    }
    LfHandle proxy = renderer.CreateLocalSceneProxy();
    LfIdent ident = 0;
    bool rendered = false;
    if (proxy) {
        LfIdent camera = lfwrapper::BuildPreviewScene(
            renderer, proxy, tga.c_str(), [&] { return ident = service.GetRenderIdent(library, proxy); }, true);
        rendered = ident && renderer.LSP_Render(proxy, camera, size, size) == 1;
        renderer.DestroyLocalSceneProxy(proxy);
    }
    service.CloseLibrary(library);
    shared::TgaImage image;
    if (!rendered || !shared::ReadTgaFile(tga.string(), image, error)) {
        error = ident ? "the renderer failed" : "the renderer did not take the material";
        return false;
    }
    std::error_code ec;
    fs::remove(tga, ec);
    const std::vector<uint32_t> pixels = image.Argb();
    QImage out(reinterpret_cast<const uchar*>(pixels.data()), image.width, image.height, image.width * 4,
               QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG")) {
        error = "the PNG could not be made";
        return false;
    }
    // Complete, flushed and checked before it counts as written.
    return shared::WriteFileReplacing(png.string(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                      error);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> sources;
    corvane_import::Options options;
    int size = 128;
    fs::path servicePath = ProgramFolder() / "CorvaneLF" / "CorvaneLib.dll";
    fs::path rendererPath = ProgramFolder() / "LfWrapper.dll";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool value = i + 1 < argc;
        if (arg == "--into" && value)
            options.folder = argv[++i];
        else if (arg == "--replace")
            options.replace = true;
        else if (arg == "--size" && value)
            size = std::atoi(argv[++i]);
        else if (arg == "--service" && value)
            servicePath = argv[++i];
        else if (arg == "--renderer" && value)
            rendererPath = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            sources.push_back(arg);
        else
            return Usage();
    }
    if (sources.empty() || options.folder.empty() || size < 16 || size > 1024)
        return Usage();

    Service service;
    Renderer renderer;
    try {
        service = service_loader::Load<Service>(servicePath.string());
        renderer = service_loader::Load<Renderer>(rendererPath.string());
    } catch (const service_loader::LoadError& e) {
        std::fprintf(stderr, "corvane-import: %s\n", e.what());
        return 1;
    }
    options.preview = [&](const fs::path& material, const fs::path& png, std::string& error) {
        return RenderPreview(renderer, service, size, material, png, error);
    };

    int status = 0;
    for (const fs::path& source : sources) {
        std::string error;
        if (!corvane_import::ImportFile(source, options, error)) {
            std::fprintf(stderr, "corvane-import: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}
