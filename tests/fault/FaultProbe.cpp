// fault_probe: one write of a kind the fault sweep runs under the injector, as a program of
// its own so that each fault point gets a fresh process.
//
//   fault_probe ini FILE VALUE [--as-nobody]  writes VALUE as [Tavrel] CorvanePath of FILE
//   fault_probe save SERVICE MATERIAL         saves MATERIAL through the material service
//                                             with a changed color and a new preview
//
// Exit status 0 when the write was done, 1 (and a message) when it failed, 2 for a wrong
// command line. --as-nobody drops a root process to the unprivileged user first, so that
// a read-only folder stops it as it stops a user.
#include "CorvaneLibEntries.h"
#include "ServiceLoader.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int Ini(const std::string& file, const std::string& value) {
    try {
        platform::IniFile(file).WriteString("Tavrel", "CorvanePath", value);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "fault_probe: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}

int Save(const std::string& servicePath, const std::string& material) {
    corvanelib::Entries service;
    try {
        service = service_loader::Load<corvanelib::Entries>(servicePath);
    } catch (const service_loader::LoadError& e) {
        std::fprintf(stderr, "fault_probe: %s\n", e.what());
        return 1;
    }
    const CvnLibrary library = service.OpenLibrary(material.c_str());
    if (!library) return 1;
    std::vector<uint32_t> pixels(16 * 16);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x010203u);
    const bool saved = service.AssignParameterValue(library, "Color", "@vc3", "0.1 0.2 0.3") == 1 &&
                       service.SetPreviewImage(library, 16, 16, pixels.data()) == 1 &&
                       service.CloseAndSaveLibrary(library) == 1;
    if (!saved) {
        service.CloseLibrary(library);
        std::fprintf(stderr, "fault_probe: the save failed\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[3] == "--as-nobody" && getuid() == 0 &&
        (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::perror("fault_probe: cannot become the unprivileged user");
        return 1;
    }
    if ((args.size() == 3 || args.size() == 4) && args[0] == "ini") return Ini(args[1], args[2]);
    if (args.size() == 3 && args[0] == "save") return Save(args[1], args[2]);
    std::fprintf(stderr, "usage: fault_probe ini FILE VALUE [--as-nobody] | save SERVICE MATERIAL\n");
    return 2;
}
