// The palette's index of a library folder: for each material file, its size and time of
// change when it was read, with its name and the texts the search looks through. Kept in
// the user's cache folder so that a palette knows a large folder's names at once; an entry
// counts only while its file's size and time are unchanged, and a file that does not read
// as an index is ignored whole.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// A file's size and time of last change (nanoseconds); size -1 for no regular file.
struct FileStamp {
    int64_t size = -1;
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

struct CatalogEntry {
    FileStamp stamp;
    bool readable = false; // false: error says why the file is not a material
    QString name;
    QString search;
    QString error;
};

// Entries by file name (no folder).
using CatalogEntries = std::unordered_map<std::string, CatalogEntry>;

// Index files larger than this are not read.
inline constexpr std::size_t kMaxIndexSize = 256u << 20;

// Where the index of a folder lives: under $XDG_CACHE_HOME (or ~/.cache); empty when
// neither is known.
std::string IndexPathFor(const std::string& folder);

// The bytes of an index; entries changed at or after notBefore (nanoseconds) are left
// out, since a change within the same tick of the clock could go unseen.
std::string SerializeIndex(const std::string& folder, const CatalogEntries& entries,
                           int64_t notBefore);
// Reads an index written for folder; false (entries left empty) for anything else.
bool ParseIndex(std::string_view bytes, const std::string& folder, CatalogEntries& entries);

// Reads the index file at path; false when there is none or it is not a sound index.
bool LoadIndex(const std::string& path, const std::string& folder, CatalogEntries& entries);
// Writes it through an exclusive temporary file renamed into place, making its folder.
bool SaveIndex(const std::string& path, const std::string& folder,
               const CatalogEntries& entries, std::string& error);

} // namespace corvane
