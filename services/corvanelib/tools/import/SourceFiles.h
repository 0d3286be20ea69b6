// Reading the files a source is made of as untrusted input: a file it names is read only
// when it really lies inside the source's folder, links on the way included, and only
// within a size limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane_import {

// The largest source, buffer or image file read.
inline constexpr std::uintmax_t kMaxSourceBytes = std::uintmax_t{512} << 20;

// A path quoted for messages.
std::string Quote(const std::filesystem::path& path);

// Reads the file at path whole: a regular file of at most kMaxSourceBytes. The path is
// the one a user gave, so a link at it is followed. On failure false and a whole message.
bool ReadSourceFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

// Reads the file `relative` of the folder `folder`: where the path really leads (every link
// on the way resolved) must lie inside the folder, and the file is then opened without
// following any link, so that none put in place meanwhile sends the read elsewhere. On
// failure false and a whole message; leadsOut, when given, tells a refusal of a path that
// leads out of the folder from other failures.
bool ReadInsideFolder(const std::filesystem::path& folder, const std::string& relative, std::string& bytes,
                      std::string& error, bool* leadsOut = nullptr);

} // namespace corvane_import
