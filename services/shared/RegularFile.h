// Opening and reading the files a user or a folder hands us. Such a path may name a pipe, a
// device or a folder as easily as a file: it is opened without waiting (a pipe with no
// writer would otherwise hold the open for good), looked at, and refused unless it is a
// regular file. Every reader of such files goes this one way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace shared {

struct RegularFileOptions {
    // A link at the path's last part is refused rather than followed.
    bool noFollow = false;
};

// The descriptor of the regular file at `path`, open for reading in blocking mode, and its
// size; or -1 and the reason ("it is a folder", "it is not a regular file", the system's
// message). The caller closes the descriptor.
int OpenRegularFile(const std::string& path, uint64_t& size, std::string& error,
                    RegularFileOptions options = {});

// The whole regular file at `path` when it holds at most `limit` bytes; false and the reason
// otherwise.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                     std::string& error, RegularFileOptions options = {});

} // namespace shared
