// Where the program that loaded this service keeps its own files: the folder above the one
// the service was loaded from (the service folder lies in the program's folder, in the
// bundle as installed). The renderer service and the library's commands are found there.
#pragma once

#include <string>

namespace corvane {

// The folder, ending in a separator; empty when the service's own file cannot be found.
std::string ProgramFolder();

} // namespace corvane
