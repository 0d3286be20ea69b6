// The service's settings of the process: the host's window, the service's folder, the root
// that relative file names are taken from, and the names given to material files.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace corvane {

struct ServiceState {
    std::mutex mutex; // guards every field
    uintptr_t applicationWindow = 0;
    std::string servicePath;
    std::string root;
    std::map<std::string, std::string> established; // name -> file
};

ServiceState& State();

// An absolute path for a file name of a caller: relative names are taken from the root.
std::string ResolveAgainstRoot(const std::string& name);

} // namespace corvane
