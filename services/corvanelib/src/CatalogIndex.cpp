#include "CatalogIndex.h"

#include "SafeWrite.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::string_view kMagic{"CVNPIDX\x01", 8};
// Limits of one entry's parts; longer ones mark the index as unsound.
constexpr uint32_t kMaxFileName = 4096;
constexpr uint32_t kMaxText = 1u << 20;
// The fewest bytes an entry takes: a one-byte file name, its stamp, the flag, three lengths.
constexpr std::size_t kMinEntry = 4 + 1 + 8 + 8 + 1 + 3 * 4;

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutI64(std::string& out, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutBytes(std::string& out, std::string_view bytes) {
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
}

// Reads the index's bytes front to back; any read past the end fails for good.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool U32(uint32_t& v) {
        if (rest_.size() < 4) return Fail();
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(rest_[i])) << (8 * i);
        rest_.remove_prefix(4);
        return true;
    }
    bool I64(int64_t& v) {
        if (rest_.size() < 8) return Fail();
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= uint64_t(static_cast<unsigned char>(rest_[i])) << (8 * i);
        rest_.remove_prefix(8);
        v = static_cast<int64_t>(u);
        return true;
    }
    bool Byte(uint8_t& v) {
        if (rest_.empty()) return Fail();
        v = static_cast<uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return true;
    }
    bool Bytes(uint32_t max, std::string_view& bytes) {
        uint32_t size = 0;
        if (!U32(size) || size > max || size > rest_.size()) return Fail();
        bytes = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return true;
    }
    bool Text(QString& text) {
        std::string_view bytes;
        if (!Bytes(kMaxText, bytes)) return false;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return !decoder.hasError() || Fail();
    }
    std::size_t Left() const { return rest_.size(); }

private:
    bool Fail() {
        rest_ = {};
        return false;
    }
    std::string_view rest_;
};

uint64_t Fnv1a(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool SoundFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return FileStamp{static_cast<int64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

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
    char name[40];
    std::snprintf(name, sizeof name, "palette-%016llx.index",
                  static_cast<unsigned long long>(Fnv1a(folder)));
    return base + "/corvane/" + name;
}

std::string SerializeIndex(const std::string& folder, const CatalogEntries& entries,
                           int64_t notBefore) {
    std::string out(kMagic);
    PutBytes(out, folder);
    const std::size_t countAt = out.size();
    PutU32(out, 0);
    uint32_t count = 0;
    for (const auto& [file, entry] : entries) {
        if (entry.stamp.size < 0 || entry.stamp.changed >= notBefore || !SoundFileName(file) ||
            file.size() > kMaxFileName)
            continue;
        const QByteArray name = entry.name.toUtf8().left(kMaxText);
        const QByteArray search = entry.search.toUtf8();
        const QByteArray error = entry.error.toUtf8();
        if (name.size() > kMaxText || search.size() > kMaxText || error.size() > kMaxText) continue;
        PutBytes(out, file);
        PutI64(out, entry.stamp.size);
        PutI64(out, entry.stamp.changed);
        out.push_back(entry.readable ? 1 : 0);
        PutBytes(out, std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
        PutBytes(out, std::string_view(search.constData(), static_cast<std::size_t>(search.size())));
        PutBytes(out, std::string_view(error.constData(), static_cast<std::size_t>(error.size())));
        ++count;
    }
    for (int i = 0; i < 4; ++i) out[countAt + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    return out;
}

bool ParseIndex(std::string_view bytes, const std::string& folder, CatalogEntries& entries) {
    entries.clear();
    if (bytes.size() > kMaxIndexSize || bytes.substr(0, kMagic.size()) != kMagic) return false;
    Reader in(bytes.substr(kMagic.size()));
    std::string_view stored;
    uint32_t count = 0;
    if (!in.Bytes(kMaxFileName, stored) || stored != folder || !in.U32(count)) return false;
    if (count > in.Left() / kMinEntry) return false;
    CatalogEntries read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view file;
        CatalogEntry entry;
        uint8_t readable = 0;
        if (!in.Bytes(kMaxFileName, file) || !SoundFileName(file) || !in.I64(entry.stamp.size) ||
            !in.I64(entry.stamp.changed) || !in.Byte(readable) || readable > 1 ||
            !in.Text(entry.name) || !in.Text(entry.search) || !in.Text(entry.error) ||
            entry.stamp.size < 0)
            return false;
        entry.readable = readable == 1;
        if (!read.emplace(std::string(file), std::move(entry)).second) return false;
    }
    if (in.Left() != 0) return false;
    entries = std::move(read);
    return true;
}

bool LoadIndex(const std::string& path, const std::string& folder, CatalogEntries& entries) {
    entries.clear();
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    std::string bytes;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<uint64_t>(info.st_size) <= kMaxIndexSize;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok && ParseIndex(bytes, folder, entries);
}

bool SaveIndex(const std::string& path, const std::string& folder,
               const CatalogEntries& entries, std::string& error) {
    if (path.empty()) {
        error = "no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot make the cache folder of " + path + ": " + ec.message();
        return false;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Files changed in the last two seconds are read again next time.
    const int64_t notBefore = (static_cast<int64_t>(now.tv_sec) - 2) * 1000000000 + now.tv_nsec;
    return WriteFileReplacing(path, SerializeIndex(folder, entries, notBefore), error);
}

} // namespace corvane
