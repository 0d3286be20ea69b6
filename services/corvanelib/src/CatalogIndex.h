// The palette's index of a library folder: for each material file, its size and time of
// change when it was read, with its name and the texts the search looks through. Kept in
// the user's cache folder so that a palette knows a large folder's names at once; an entry
// counts only while its file's size and time are unchanged, and a file that does not read
// as an index is ignored whole.
//
// The file is read whole into one buffer; entries are views into it, found by a binary
// search over a table sorted by file name, so that reading an index allocates nothing per
// material.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// A file's size and time of last change (nanoseconds); size -1 for no regular file.
struct FileStamp {
    int64_t size = -1;
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);
// The stamp of the file `name` in the open folder `folder` (links followed).
FileStamp StampAt(int folder, const char* name);

// What the palette knows of one material file. The texts are UTF-8 views into `bytes`.
struct CatalogEntry {
    FileStamp stamp;
    bool readable = false;      // false: error says why the file is not a material
    std::string_view name;
    std::string_view search;    // folded texts the search looks through, one a line
    std::string_view error;
    std::shared_ptr<const void> bytes; // keeps the texts

    // An entry with texts of its own.
    static CatalogEntry Make(FileStamp stamp, bool readable, std::string_view name,
                             std::string_view search, std::string_view error);
};

// Entries with their file names (no folder), in any order.
using CatalogEntries = std::vector<std::pair<std::string_view, const CatalogEntry*>>;

// Index files larger than this are not read.
inline constexpr std::size_t kMaxIndexSize = 256u << 20;

// Where the index of a folder lives: under $XDG_CACHE_HOME (or ~/.cache); empty when
// neither is known.
std::string IndexPathFor(const std::string& folder);

class CatalogIndex {
public:
    // The index of folder held in bytes, checked whole (its checksum, every entry's bounds
    // and the order of its names); nullptr for anything else.
    static std::shared_ptr<const CatalogIndex> Parse(std::shared_ptr<const void> keep,
                                                     std::string_view bytes,
                                                     const std::string& folder);
    // The index file at path; nullptr when there is none or it is not a sound index.
    static std::shared_ptr<const CatalogIndex> Load(const std::string& path,
                                                    const std::string& folder);

    std::size_t Size() const { return count_; }
    // The entry of the file `file` (a name in the folder); false when the index has none.
    // near, when given, is where to look first and is set past the entry found: files asked
    // for in the index's order are found at once.
    bool Find(std::string_view file, CatalogEntry& entry, std::size_t* near = nullptr) const;
    // The i-th entry (i < Size()) in the index's order, and its file's name.
    std::string_view At(std::size_t i, CatalogEntry& entry) const;

private:
    CatalogIndex() = default;
    struct Record;
    Record RecordAt(std::size_t i) const;
    std::string_view FileAt(std::size_t i) const;

    std::shared_ptr<const void> keep_;
    std::string_view records_;
    std::string_view strings_;
    std::size_t count_ = 0;
};

// The bytes of an index; entries changed after lastKept (nanoseconds) are left out, since
// a change within the same tick of the clock could go unseen. The largest time keeps every
// entry, whatever time of change it holds.
std::string SerializeIndex(const std::string& folder, const CatalogEntries& entries,
                           int64_t lastKept);

// Puts the checksum into the bytes of an index (made or changed by other means).
void SealIndex(std::string& bytes);

// Writes it through an exclusive temporary file renamed into place, making its folder.
bool SaveIndex(const std::string& path, const std::string& folder,
               const CatalogEntries& entries, std::string& error);

} // namespace corvane
