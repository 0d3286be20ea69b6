/*
 * Finds the folder two levels above this module's file through dladdr: for /opt/p/services/lib.so
 * it returns /opt/p/.
 */
#include "ProgramFolder.h"

#include <dlfcn.h>

namespace corvane {

std::string ProgramFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ProgramFolder), &info) || !info.dli_fname) return {};
    const std::string self = info.dli_fname;
    const auto slash = self.find_last_of('/');
    if (slash == std::string::npos) return {};
    const auto up = self.find_last_of('/', slash == 0 ? 0 : slash - 1);
    // A file directly under / or a path with a single slash gives the empty string.
    return up == std::string::npos || slash == 0 ? std::string() : self.substr(0, up + 1);
}

} // namespace corvane
