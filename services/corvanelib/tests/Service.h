// The built service, loaded with dlopen as the host loads it, with every entry resolved.
#pragma once

#include "CorvaneLibEntries.h"
#include "ServiceLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

// Every entry, resolved by name.
struct Service : corvanelib::Entries {
    // Loaded once for the test program and kept. When the service cannot be loaded or lacks
    // an entry, the call raises service_loader::LoadError naming the reason, which fails the
    // test that asked; the next one tries again.
    static Service& Get() {
        static Service service{service_loader::Load<corvanelib::Entries>(CORVANELIB_PATH)};
        return service;
    }
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/corvane-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        const auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted; hidden ones included.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Limits the size of the files this process writes while it lives; a write past the limit
// fails (EFBIG) instead of raising a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small valid material, with every kind of content the format has.
inline const char* kPlasticText = R"(# a comment
corvane-material 1
name: Test Plastic
preview: previews/test.png
rough-color: testing red
rough-map: none

parameter Color
  type: @vc3
  value: 0.8 0.1 0.1
  range: 0 1
  description: Base color

parameter Shine
  type: @flt
  value: 0.25
  description: Roughness of the coat

render plastic
  color: =Color
  roughness: =Shine
  specular: 0.5
)";
