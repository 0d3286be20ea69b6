#include "TextureImage.h"

#include "File.h"

#include "LfJpegLayout.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace lf {

namespace {

using lfwrapper::IsJpeg;
using lfwrapper::JpegDataFault;

const std::array<float, 256>& SrgbToLinear()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

constexpr int kMaxTextureSide = 16384;

// Room for what an image file may hold besides its pixels (a PNG's text and colour
// profiles, a TGA's extension area).
constexpr uint64_t kFileSlack = uint64_t{16} << 20;

bool IsPng(const std::string& data)
{
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    return data.size() >= 8 && data.compare(0, 8, kSignature, 8) == 0;
}

// Whether a TGA file holds every byte its header announces, walked the way the decoder
// reads it: the identification field, for a colour-mapped image the bytes the decoder
// skips before the map and the map itself, then width x height pixels, raw or as RLE
// packets (a header byte, then one pixel repeated or up to 128 pixels as they are). The
// decoder reads zeros past the end of its data; without this, a file of a few bytes could
// claim an image of any size and have it made of nothing.
bool TgaDataComplete(const std::string& data)
{
    if (data.size() < 18)
        return false;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    auto word = [&](size_t i) { return static_cast<uint64_t>(byte(i) | byte(i + 1) << 8); };
    bool mapped = byte(1) == 1;
    bool rle = byte(2) >= 8;
    uint64_t width = word(12), height = word(14);
    uint64_t pixelBytes = (byte(16) + 7u) / 8u;
    uint64_t pos = 18 + uint64_t{byte(0)};
    if (mapped)
        pos += word(3) + word(5) * ((byte(7) + 7u) / 8u);
    uint64_t pixels = width * height;
    const uint64_t size = data.size();
    if (!rle)
        return pos <= size && pixels * pixelBytes <= size - pos;
    while (pixels > 0) {
        if (pos >= size)
            return false;
        uint8_t packet = byte(static_cast<size_t>(pos));
        uint64_t count = std::min<uint64_t>((packet & 0x7Fu) + 1u, pixels);
        pos += 1 + (packet & 0x80u ? 1 : count) * pixelBytes;
        pixels -= count;
    }
    return pos <= size;
}

uint32_t BigEndian32(const std::string& data, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The bytes of filtered scanlines a PNG of this header inflates to: a filter byte and the
// packed samples of each row, for the seven passes of an interlaced image.
uint64_t PngRawBytes(uint64_t width, uint64_t height, int depth, int colourType, bool interlaced)
{
    int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    uint64_t bits = static_cast<uint64_t>(channels) * static_cast<uint64_t>(std::clamp(depth, 1, 16));
    auto rows = [&](uint64_t w, uint64_t h) { return w && h ? h * (1 + (w * bits + 7) / 8) : 0; };
    if (!interlaced)
        return rows(width, height);
    static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        uint64_t w = width > static_cast<uint64_t>(kX0[p]) ? (width - kX0[p] + kDx[p] - 1) / kDx[p] : 0;
        uint64_t h = height > static_cast<uint64_t>(kY0[p]) ? (height - kY0[p] + kDy[p] - 1) / kDy[p] : 0;
        total += rows(w, h);
    }
    return total;
}

// What is wrong with a PNG's layout, or empty when nothing is. Every chunk (length, type,
// data, check) must lie inside the file up to the closing one, and the compressed pixel
// data must inflate to no more than the scanlines its header announces: the decoder
// trusts chunk lengths when it reserves memory and grows its output for as long as the
// compressed stream goes on, so a few kilobytes could otherwise claim gigabytes.
std::string PngDataFault(const std::string& data)
{
    std::string compressed;
    uint64_t width = 0, height = 0;
    int depth = 0, colourType = 0;
    bool header = false, interlaced = false, headerless = false;
    for (size_t pos = 8;;) {
        if (data.size() - pos < 12)
            return "is truncated: it ends before its closing chunk";
        uint32_t length = BigEndian32(data, pos);
        if (length > data.size() - pos - 12)
            return "is truncated: a chunk claims " + std::to_string(length) + " bytes, more than the file holds";
        std::string_view type(data.data() + pos + 4, 4);
        size_t body = pos + 8;
        if (type == "IHDR" && length >= 13) {
            header = true;
            width = BigEndian32(data, body);
            height = BigEndian32(data, body + 4);
            depth = static_cast<uint8_t>(data[body + 8]);
            colourType = static_cast<uint8_t>(data[body + 9]);
            interlaced = data[body + 12] != 0;
        } else if (type == "IDAT") {
            compressed.append(data, body, length);
        } else if (type == "CgBI") {
            headerless = true; // raw deflate data, without the zlib wrapper
        } else if (type == "IEND") {
            break;
        }
        pos = body + length + 4;
    }
    if (!header || compressed.empty())
        return {}; // the decoder names what is missing
    uint64_t raw = PngRawBytes(width, height, depth, colourType, interlaced);
    if (raw >= static_cast<uint64_t>(INT_MAX))
        return "is too large to decode";
    // One byte of room beyond the scanlines tells a stream that would go on.
    int room = static_cast<int>(raw) + 1;
    auto out = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(room));
    int length = static_cast<int>(std::min<size_t>(compressed.size(), INT_MAX));
    int inflated = headerless ? stbi_zlib_decode_noheader_buffer(out.get(), room, compressed.data(), length)
                              : stbi_zlib_decode_buffer(out.get(), room, compressed.data(), length);
    if (inflated < 0 || inflated > static_cast<int>(raw))
        return "has compressed pixel data that is damaged or larger than its " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels";
    return {};
}

std::shared_ptr<const TextureImage> DecodeTextureImage(const std::string& path, const std::string& what,
                                                       ImageEncoding encoding, const TextureAdmission& admit)
{
    auto fail = [&](const std::string& reason) {
        return Failure(what + ": cannot read the image " + Quote(path) + " (" + reason + ")");
    };
    uint64_t fileSize = 0;
    std::string error;
    FilePtr file = OpenRegularFile(path, &fileSize, &error);
    if (!file)
        throw fail(error);

    // The header first: the size the image claims is checked before anything is decoded.
    std::string data(static_cast<size_t>(std::min<uint64_t>(fileSize, 4096)), '\0');
    if (std::fread(data.data(), 1, data.size(), file.get()) != data.size())
        throw fail("the file could not be read");
    if (IsJpeg(data) && fileSize > data.size()) {
        // A JPEG's size comes after its other segments (a camera's data may take 64 KB):
        // up to 1 MB of it for the header reader.
        size_t head = data.size();
        data.resize(static_cast<size_t>(std::min<uint64_t>(fileSize, uint64_t{1} << 20)));
        if (std::fread(data.data() + head, 1, data.size() - head, file.get()) != data.size() - head)
            throw fail("the file could not be read");
    }
    if (IsJpeg(data)) {
        if (std::string fault = JpegDataFault(data, true); !fault.empty())
            throw Failure(what + ": the image " + Quote(path) + " " + fault);
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()), &w, &h,
                               &channels))
        throw fail(stbi_failure_reason());
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide)
        throw Failure(what + ": the image " + Quote(path) + " is " + size +
                      "; sides of 1 to 16384 pixels are accepted");
    uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    admit(w, h, pixels * 3 * sizeof(float));

    // No image file of that size needs much more than its pixels' decoded size (16-bit
    // RGBA, stored without compression, takes 8 bytes a pixel).
    if (fileSize > pixels * 12 + kFileSlack || fileSize > static_cast<uint64_t>(INT32_MAX))
        throw fail("the file is larger than an image of " + size + " pixels can be");
    size_t head = data.size();
    data.resize(static_cast<size_t>(fileSize));
    if (std::fread(data.data() + head, 1, data.size() - head, file.get()) != data.size() - head)
        throw fail("the file could not be read");
    file.reset();
    if (IsPng(data) || IsJpeg(data)) {
        if (std::string fault = IsPng(data) ? PngDataFault(data) : JpegDataFault(data); !fault.empty())
            throw Failure(what + ": the image " + Quote(path) + " " + fault);
    } else if (!TgaDataComplete(data)) {
        throw Failure(what + ": the image " + Quote(path) + " is truncated: its header announces " + size +
                      " pixels, and the file holds the data of fewer");
    }

    int dw = 0, dh = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()), &dw, &dh,
                              &channels, 3),
        stbi_image_free);
    if (!decoded)
        throw fail(stbi_failure_reason());
    if (dw != w || dh != h)
        throw fail("its header and its data disagree on its size");
    auto image = std::make_shared<TextureImage>();
    image->width = w;
    image->height = h;
    size_t count = static_cast<size_t>(pixels) * 3;
    image->rgb.resize(count);
    if (encoding == ImageEncoding::Srgb) {
        const auto& lut = SrgbToLinear();
        for (size_t i = 0; i < count; ++i)
            image->rgb[i] = lut[decoded.get()[i]];
    } else {
        for (size_t i = 0; i < count; ++i)
            image->rgb[i] = static_cast<float>(decoded.get()[i] * (1.0 / 255));
    }
    return image;
}

// Decoded images kept for the life of the process, so that a scene rebuilt for every
// render (as the host does at each click) does not decode and convert its maps again. An
// entry is used only while its file keeps the size and modification time it had when read;
// the least recently used entries go first when the kept images pass the limit.
class TextureCache {
public:
    static constexpr size_t kLimitBytes = size_t{256} << 20;

    std::shared_ptr<const TextureImage> Load(const std::string& path, const std::string& what,
                                             ImageEncoding encoding, const TextureAdmission& admit)
    {
        std::error_code ec;
        auto stamp = std::filesystem::last_write_time(path, ec);
        uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
        if (ec) // not there or not a file: the decoder names the fault
            return DecodeTextureImage(path, what, encoding, admit);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path || it->encoding != encoding)
                continue;
            if (it->stamp == stamp && it->size == size) {
                admit(it->image->width, it->image->height, it->image->Bytes());
                Entry hit = std::move(*it);
                entries_.erase(it);
                entries_.push_back(std::move(hit)); // the most recently used last
                return entries_.back().image;
            }
            bytes_ -= it->image->Bytes();
            entries_.erase(it); // the file changed
            break;
        }
        std::shared_ptr<const TextureImage> image = DecodeTextureImage(path, what, encoding, admit);
        if (image->Bytes() > kLimitBytes)
            return image;
        while (!entries_.empty() && bytes_ + image->Bytes() > kLimitBytes) {
            bytes_ -= entries_.front().image->Bytes();
            entries_.erase(entries_.begin());
        }
        entries_.push_back({path, encoding, stamp, size, image});
        bytes_ += image->Bytes();
        return image;
    }

private:
    struct Entry {
        std::string path;
        ImageEncoding encoding;
        std::filesystem::file_time_type stamp;
        uintmax_t size;
        std::shared_ptr<const TextureImage> image;
    };
    std::vector<Entry> entries_; // least recently used first
    size_t bytes_ = 0;
};

} // namespace

std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what,
                                                     ImageEncoding encoding, const TextureAdmission& admit)
{
    static TextureCache cache;
    return cache.Load(path, what, encoding, admit);
}

} // namespace lf
