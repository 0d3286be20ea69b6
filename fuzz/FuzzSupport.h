#pragma once
// What the fuzz targets share: a scratch folder of the process's own, files in and out, the
// services loaded from the build as the program loads them (dlopen of the .dll), and the
// check that turns a broken promise into a finding.
#include "ServiceLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fuzz {

// A finding: the promise that broke (the check, what it means, what was seen) goes to
// standard error, seen when the kept input is run again; then the run ends as a crash,
// which libFuzzer keeps.
[[noreturn]] inline void Broken(const char* check, const char* what = "", const std::string& seen = {}) {
    std::fprintf(stderr, "broken: %s%s(%s)\n%s\n", what, *what ? " " : "", check, seen.c_str());
    std::abort();
}

#define FUZZ_CHECK(condition, ...)                                                          \
    do {                                                                                    \
        if (!(condition)) ::fuzz::Broken(#condition __VA_OPT__(, ) __VA_ARGS__);                      \
    } while (0)

// A fresh folder in memory (/dev/shm, else the temporary folder), removed at exit.
inline const std::string& Scratch() {
    static const std::string folder = [] {
        std::string base = std::filesystem::is_directory("/dev/shm")
                               ? "/dev/shm"
                               : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/tavrel-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) Broken("mkdtemp", "no scratch folder");
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

inline void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) Broken("write", "cannot write the scratch file", path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a service's table (lfwrapper::Entries, corvanelib::Entries) from the module
// at path; a service that cannot be loaded or lacks an entry is a broken run, named.
template <class Entries> Entries LoadService(const char* path) {
    try {
        return service_loader::Load<Entries>(path);
    } catch (const service_loader::LoadError& e) {
        Broken("service_loader::Load", "cannot load the service", e.what());
    }
}

} // namespace fuzz
