// corvane-export: material files of the library into a glTF 2.0 file, each material on a
// sphere of its own, for the 3D programs that read glTF.
#include "GltfExport.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kHelp =
    "Usage: corvane-export MATERIAL.cvmat... --to OUT.glb|OUT.gltf\n"
    "\n"
    "Writes the materials of the library files given into one glTF 2.0 file, each material on\n"
    "a sphere of its own, side by side, so that viewers and 3D programs show them and take them\n"
    "in. A .glb file holds the materials' images; a .gltf file names image files written beside\n"
    "it (OUT-0.png, ...). The factors, maps and texture transforms of a \"metallic-roughness\"\n"
    "material go over as glTF holds them, with the extensions its values need (transmission,\n"
    "index of refraction, volume, clear coat, specular, sheen, emissive strength, texture\n"
    "transform). Another kind of material comes as close as glTF allows, and the output names it\n"
    "and what differs. A line is printed for each material.\n"
    "\n"
    "Options:\n"
    "  --to FILE   the glTF file to write (.glb or .gltf); an existing one is replaced whole\n"
    "  --help      shows this text\n"
    "\n"
    "Exit status: 0 when every material was written, 1 when a material does not read or a file\n"
    "cannot be written (nothing is written then), 2 for wrong arguments.\n";

int Usage(const char* why) {
    std::fprintf(stderr, "corvane-export: %s\nTry corvane-export --help.\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> materials;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        // The help check runs inside the loop, so --help stops parsing at once: arguments after it
        // go unchecked, but an unknown option or a bare --to before it has already returned 2.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--to") == 0) {
            // A --to that is the last argument has no file after it.
            if (i + 1 >= argc) return Usage("--to needs a file");
            // A later --to replaces an earlier one, so only the last one counts.
            out = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return Usage((std::string("unknown option ") + argv[i]).c_str());
        } else {
            materials.emplace_back(argv[i]);
        }
    }
    // Both required inputs are checked only after the whole loop, so "no material" is reported
    // before "no --to".
    if (materials.empty()) return Usage("no material file given");
    if (out.empty()) return Usage("no --to file given");
    // Images that are neither PNG nor JPEG are decoded by the toolkit.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is made only once the arguments pass, and after the platform is set
    // to offscreen, so it starts without a display while the export decodes images.
    QGuiApplication app(argc, argv);
    std::string error;
    // Default Options print progress lines to stdout.
    if (!corvane_export::ExportMaterials(materials, out, corvane_export::Options{}, error)) {
        std::fprintf(stderr, "corvane-export: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s\n", out.c_str());
    return 0;
}
