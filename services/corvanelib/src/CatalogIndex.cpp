/*
 * Reads, checks, searches and writes a folder's index file in one fixed little-endian layout.
 * SerializeIndex filters the entries, sorts them and packs them into a header, a table of 48-byte
 * records and a text area; SealIndex stores the checksum, and SaveIndex writes the result to the
 * cache path. Load reads a file whole into one shared buffer, and Parse checks all of it before it
 * returns a CatalogIndex that only views that buffer. Find and At decode records on demand. The
 * entries they hand out point into the buffer that keep_ holds alive, and their stamps come from
 * stat, so a caller can compare them with the file as it is now.
 */
#include "CatalogIndex.h"

#include "LargeArrays.h"
#include "RegularFile.h"
#include "SafeWrite.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {

// The layout, every number little-endian:
//   magic (8 bytes), checksum of everything after it (8),
//   folder length (4) and bytes, entry count (4), length of the text area (4),
//   the table: one record of kRecordSize bytes per entry, sorted by file name (bytewise),
//   the text area: file names and texts that the records point into.
// A record: file name offset and length, file size, time of change, offset of the texts
// (name, search text and error, one after the other), their three lengths, flags.
struct CatalogIndex::Record {
    // Both offsets point into the text area. fileAt/fileLength give the bare file name that the
    // table is sorted by, and textAt starts the three texts whose lengths follow.
    uint32_t fileAt = 0, fileLength = 0;
    FileStamp stamp;
    uint32_t textAt = 0, nameLength = 0, searchLength = 0, errorLength = 0, flags = 0;
};

namespace {

// Compared byte for byte with the first 8 bytes of a file; any other start rejects it before
// anything else is read.
constexpr std::string_view kMagic{"CVNPIDX\x02", 8};
// 4+4+8+8+4×5 = 44 bytes are used (offsets 0 to 43); SerializeIndex zero-fills bytes 44 to 47, and
// no reader looks at them.
constexpr std::size_t kRecordSize = 48;
// The only flag bit; Parse rejects a record with any other bit set, so the spare bits stay zero.
constexpr uint32_t kReadable = 1;
// Limits of one entry's parts; longer ones mark the index as unsound.
constexpr uint32_t kMaxFileName = 4096;
// 1 << 20 bytes per text; one entry's texts can sum to at most 3 × 2^20.
constexpr uint32_t kMaxText = 1u << 20;

// memcpy reads from any alignment; on a big-endian host the swap keeps the file's byte order
// little-endian, so an index is portable between hosts.
uint32_t GetU32(const char* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
uint64_t GetU64(const char* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
void SetU32(char* at, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(at, &v, 4);
}
void SetU64(char* at, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(at, &v, 8);
}
void PutU32(std::string& out, uint32_t v) {
    char b[4];
    SetU32(b, v);
    out.append(b, 4);
}

// A checksum of the index's bytes, so that a file spoilt anywhere is seen as such: four
// lanes of multiply and rotate over 8-byte words, mixed at the end.
uint64_t Checksum(std::string_view bytes) {
    // 32-byte blocks feed all four lanes. Up to three leftover words go to lanes 0 to 2, and the
    // last 0 to 7 bytes are packed low-first into tail. For 45 bytes: one block, then one word
    // into lane 0, then a 5-byte tail. The size seeds h, so inputs that differ only by trailing
    // zero bytes still differ.
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t lane[4] = {k1, k2, k1 ^ k2, ~k1};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    auto mix = [](uint64_t h, uint64_t w) { return std::rotl(h ^ (w * k2), 29) * k1; };
    for (; left >= 32; p += 32, left -= 32)
        for (int i = 0; i < 4; ++i) lane[i] = mix(lane[i], GetU64(p + 8 * i));
    for (int i = 0; left >= 8; p += 8, left -= 8, ++i) lane[i] = mix(lane[i], GetU64(p));
    uint64_t tail = 0;
    for (std::size_t i = 0; i < left; ++i) tail |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    uint64_t h = bytes.size() * k1;
    for (uint64_t l : lane) h = mix(h, l);
    h = mix(h, tail);
    h ^= h >> 31;
    return h * k2;
}

// 64-bit FNV-1a over the folder path, used only to give each folder's index its own file name.
uint64_t Fnv1a(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Accepts only a single path component (no '/', no NUL, not "." or ".."), so a name read back from
// an index cannot point outside the folder it is joined to. Writing and parsing both apply the
// same test.
bool SoundFileName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxFileName && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Anything but a regular file yields the default stamp with size -1. Stored stamps never have a
// negative size (SerializeIndex skips them and Parse rejects them), so such a stamp never equals
// one. Example: tv_sec 2, tv_nsec 5 gives changed 2000000005.
FileStamp StampFrom(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return {};
    return FileStamp{static_cast<int64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

// A failed stat gives the default stamp as well, so a vanished file reads as changed.
FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    return StampFrom(info);
}

FileStamp StampAt(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, 0) != 0) return {};
    return StampFrom(info);
}

// All three texts go into one shared string, and the views are taken only after every append.
// Moving the shared_ptr does not move the string's characters, so name, search and error stay
// valid for as long as entry.bytes lives.
CatalogEntry CatalogEntry::Make(FileStamp stamp, bool readable, std::string_view name,
                                std::string_view search, std::string_view error) {
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(name.size() + search.size() + error.size());
    bytes->append(name).append(search).append(error);
    CatalogEntry entry;
    entry.stamp = stamp;
    entry.readable = readable;
    const std::string_view all(*bytes);
    entry.name = all.substr(0, name.size());
    entry.search = all.substr(name.size(), search.size());
    entry.error = all.substr(name.size() + search.size());
    entry.bytes = std::move(bytes);
    return entry;
}

// Gives <base>/corvane/palette-<16 hex digits>.index. A folder path with different bytes yields a
// different hash and thus a different file; an index whose hash matches another folder's is still
// rejected by Parse's folder comparison.
std::string IndexPathFor(const std::string& folder) {
    std::string base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        // A relative XDG_CACHE_HOME is not valid and is ignored.
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.cache";
    }
    // "palette-" (8) + 16 digits + ".index" (6) + NUL = 31 bytes, within 40.
    char name[40];
    std::snprintf(name, sizeof name, "palette-%016llx.index",
                  static_cast<unsigned long long>(Fnv1a(folder)));
    return base + "/corvane/" + name;
}

// ---- CatalogIndex --------------------------------------------------------------------------

CatalogIndex::Record CatalogIndex::RecordAt(std::size_t i) const {
    // No bounds check: i must be below count_, which Parse has already matched against the table's
    // size.
    const char* at = records_.data() + i * kRecordSize;
    Record r;
    r.fileAt = GetU32(at);
    r.fileLength = GetU32(at + 4);
    r.stamp.size = static_cast<int64_t>(GetU64(at + 8));
    r.stamp.changed = static_cast<int64_t>(GetU64(at + 16));
    r.textAt = GetU32(at + 24);
    r.nameLength = GetU32(at + 28);
    r.searchLength = GetU32(at + 32);
    r.errorLength = GetU32(at + 36);
    r.flags = GetU32(at + 40);
    return r;
}

std::shared_ptr<const CatalogIndex> CatalogIndex::Parse(std::shared_ptr<const void> keep,
                                                        std::string_view bytes,
                                                        const std::string& folder) {
    // kHead covers magic, checksum and folder length (20 bytes); the + 8 adds the count and
    // text-area length, so 28 bytes is the smallest index (empty folder, no entries). Every later
    // read relies on this check coming first.
    constexpr std::size_t kHead = 8 + 8 + 4;
    if (bytes.size() > kMaxIndexSize || bytes.size() < kHead + 8 ||
        bytes.substr(0, kMagic.size()) != kMagic ||
        GetU64(bytes.data() + 8) != Checksum(bytes.substr(16)))
        return nullptr;
    std::string_view rest = bytes.substr(16);
    const uint32_t folderLength = GetU32(rest.data());
    rest.remove_prefix(4);
    // folderLength + 8 within rest guarantees that the count and text-length fields follow the
    // folder bytes. The comparison with folder rejects an index written for another folder.
    if (folderLength > kMaxFileName || folderLength + std::size_t(8) > rest.size() ||
        rest.substr(0, folderLength) != folder)
        return nullptr;
    rest.remove_prefix(folderLength);
    const uint32_t count = GetU32(rest.data());
    const uint32_t stringsLength = GetU32(rest.data() + 4);
    rest.remove_prefix(8);
    // The table must fit, and what follows it must be exactly the text area, with no trailing
    // bytes. Example: rest of 1000 bytes and count 20 leave 1000 − 960 = 40, so stringsLength must
    // be 40.
    if (count > rest.size() / kRecordSize ||
        rest.size() - std::size_t(count) * kRecordSize != stringsLength)
        return nullptr;

    // Plain new, since the private constructor is out of reach of make_shared.
    std::shared_ptr<CatalogIndex> index(new CatalogIndex);
    index->keep_ = std::move(keep);
    index->records_ = rest.substr(0, std::size_t(count) * kRecordSize);
    index->strings_ = rest.substr(std::size_t(count) * kRecordSize);
    index->count_ = count;
    // Every record within bounds, every name sound and greater than the one before.
    std::string_view previous;
    for (std::size_t i = 0; i < count; ++i) {
        const Record r = index->RecordAt(i);
        // Sums are taken in 64 bits, so a u32 offset plus a length cannot wrap and slip past the
        // bounds test.
        const uint64_t texts = uint64_t(r.nameLength) + r.searchLength + r.errorLength;
        if (uint64_t(r.fileAt) + r.fileLength > stringsLength ||
            uint64_t(r.textAt) + texts > stringsLength || r.nameLength > kMaxText ||
            r.searchLength > kMaxText || r.errorLength > kMaxText || (r.flags & ~kReadable) ||
            r.stamp.size < 0)
            return nullptr;
        const std::string_view file = index->strings_.substr(r.fileAt, r.fileLength);
        // Strictly increasing names mean no duplicates, and Find's binary search can rely on the
        // order.
        if (!SoundFileName(file) || (i > 0 && !(previous < file))) return nullptr;
        previous = file;
    }
    return index;
}

std::shared_ptr<const CatalogIndex> CatalogIndex::Load(const std::string& path,
                                                       const std::string& folder) {
    if (path.empty()) return nullptr;
    uint64_t stored = 0;
    std::string why;
    // No link is followed. The call fills stored, which becomes the exact byte count read below;
    // zero or more than kMaxIndexSize rejects the file.
    const int fd = shared::OpenRegularFile(path, stored, why, {.noFollow = true});
    if (fd < 0) return nullptr;
    std::shared_ptr<char> bytes;
    std::size_t size = 0;
    bool ok = stored > 0 && stored <= kMaxIndexSize;
    if (ok) {
        // One buffer, not filled beforehand: read() fills it.
        size = static_cast<std::size_t>(stored);
        // Large buffers come from MapLarge, and each deleter matches the way its buffer was
        // obtained. A failed allocation leaves bytes null, which ok catches.
        if (size >= kLargeArray)
            bytes.reset(static_cast<char*>(MapLarge(size)), [size](char* p) { UnmapLarge(p, size); });
        else
            bytes.reset(new (std::nothrow) char[size], [](char* p) { delete[] p; });
        ok = bytes != nullptr;
    }
    std::size_t done = 0;
    // EINTR retries. A read of 0 before size bytes have arrived (the file shrank) fails the load
    // instead of parsing a short buffer.
    while (ok && done < size) {
        const ssize_t n = read(fd, bytes.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!ok) return nullptr;
    const std::string_view view(bytes.get(), size);
    // The buffer moves into keep, and view still points at the same memory, which the index now
    // owns.
    return Parse(std::move(bytes), view, folder);
}

// Reads only the two name fields; it is cheaper than RecordAt inside the binary search.
std::string_view CatalogIndex::FileAt(std::size_t i) const {
    const char* at = records_.data() + i * kRecordSize;
    return strings_.substr(GetU32(at), GetU32(at + 4));
}

std::string_view CatalogIndex::At(std::size_t i, CatalogEntry& entry) const {
    const Record r = RecordAt(i);
    entry.stamp = r.stamp;
    entry.readable = (r.flags & kReadable) != 0;
    const std::string_view texts =
        strings_.substr(r.textAt, std::size_t(r.nameLength) + r.searchLength + r.errorLength);
    entry.name = texts.substr(0, r.nameLength);
    entry.search = texts.substr(r.nameLength, r.searchLength);
    entry.error = texts.substr(std::size_t(r.nameLength) + r.searchLength);
    // The entry shares the buffer, so its views stay valid even after this CatalogIndex is
    // released.
    entry.bytes = keep_;
    return FileAt(i);
}

bool CatalogIndex::Find(std::string_view file, CatalogEntry& entry, std::size_t* near) const {
    // Fast path: a caller walking the files in index order hits the slot at *near each time.
    // Example: *near 5 with FileAt(5) == file gives entry 5 and sets *near to 6; otherwise the
    // full search runs.
    if (near && *near < count_ && FileAt(*near) == file) {
        At((*near)++, entry);
        return true;
    }
    std::size_t low = 0, high = count_;
    // The same string_view ordering that SerializeIndex sorts with and Parse checks, so the
    // search's halving is valid.
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const std::string_view name = FileAt(mid);
        if (name < file) {
            low = mid + 1;
        } else if (file < name) {
            high = mid;
        } else {
            At(mid, entry);
            if (near) *near = mid + 1;
            return true;
        }
    }
    return false;
}

// ---- writing -----------------------------------------------------------------------------

std::string SerializeIndex(const std::string& folder, const CatalogEntries& entries,
                           int64_t lastKept) {
    std::vector<const CatalogEntries::value_type*> kept;
    kept.reserve(entries.size());
    for (const auto& pair : entries) {
        const CatalogEntry& entry = *pair.second;
        // Leaves out non-regular files, entries changed after lastKept, names Parse would reject
        // and texts over kMaxText, so every kept entry passes Parse's checks.
        if (entry.stamp.size < 0 || entry.stamp.changed > lastKept ||
            !SoundFileName(pair.first) || entry.name.size() > kMaxText ||
            entry.search.size() > kMaxText || entry.error.size() > kMaxText)
            continue;
        kept.push_back(&pair);
    }
    // Parse demands strictly increasing names; sorting and then dropping equal neighbours produces
    // that order.
    std::sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->first < b->first; });
    // A name twice keeps its first entry.
    kept.erase(std::unique(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->first == b->first; }),
               kept.end());

    std::string strings;
    std::string table(kept.size() * kRecordSize, '\0');
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string_view file = kept[i]->first;
        const CatalogEntry& entry = *kept[i]->second;
        // The text area is capped at kMaxIndexSize / 2 before entry i is added, and the table is
        // cut to i records. Example: if entry 3 would pass the cap, only records 0 to 2 remain,
        // and the count written below is 3.
        if (strings.size() + file.size() + entry.name.size() + entry.search.size() +
                entry.error.size() > kMaxIndexSize / 2) {
            // Too large to be read back: the index keeps what fits.
            table.resize(i * kRecordSize);
            break;
        }
        // Offsets are stored as u32; with the text area capped at 128 MiB they always fit.
        char* at = table.data() + i * kRecordSize;
        SetU32(at, static_cast<uint32_t>(strings.size()));
        SetU32(at + 4, static_cast<uint32_t>(file.size()));
        strings += file;
        SetU64(at + 8, static_cast<uint64_t>(entry.stamp.size));
        SetU64(at + 16, static_cast<uint64_t>(entry.stamp.changed));
        // Taken after the file name is appended, so each entry's texts sit right after its name in
        // the text area.
        SetU32(at + 24, static_cast<uint32_t>(strings.size()));
        SetU32(at + 28, static_cast<uint32_t>(entry.name.size()));
        SetU32(at + 32, static_cast<uint32_t>(entry.search.size()));
        SetU32(at + 36, static_cast<uint32_t>(entry.error.size()));
        SetU32(at + 40, entry.readable ? kReadable : 0);
        strings.append(entry.name).append(entry.search).append(entry.error);
    }

    // The checksum slot is zeroed first and filled in by SealIndex once every byte after it is
    // final.
    std::string out(kMagic);
    out.append(8, '\0'); // the checksum, below
    PutU32(out, static_cast<uint32_t>(folder.size()));
    out += folder;
    // Derived from table.size(), so the count reflects any truncation above.
    PutU32(out, static_cast<uint32_t>(table.size() / kRecordSize));
    PutU32(out, static_cast<uint32_t>(strings.size()));
    out += table;
    out += strings;
    SealIndex(out);
    return out;
}

void SealIndex(std::string& bytes) {
    // Bytes shorter than 16 have no checksum slot and are left unchanged.
    if (bytes.size() >= 16) SetU64(bytes.data() + 8, Checksum(std::string_view(bytes).substr(16)));
}

bool SaveIndex(const std::string& path, const std::string& folder,
               const CatalogEntries& entries, std::string& error) {
    if (path.empty()) {
        error = "no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
        return false;
    }
    // The same limit Parse applies to the folder length, so a written index can be read back.
    if (folder.size() > kMaxFileName) {
        error = "the folder's path is too long for an index";
        return false;
    }
    std::error_code ec;
    // Existing folders are not an error; only ec reports a failure.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot make the cache folder of " + path + ": " + ec.message();
        return false;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Files changed in the last two seconds are read again next time.
    const int64_t lastKept = (static_cast<int64_t>(now.tv_sec) - 2) * 1000000000 + now.tv_nsec - 1;
    return shared::WriteFileReplacing(path, SerializeIndex(folder, entries, lastKept), error);
}

} // namespace corvane
