#include "TextureImage.h"

#include "File.h"

#include "LfImageLayout.h"
#include "LfWrapper.h"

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
using lfwrapper::IsPng;
using lfwrapper::JpegDataFault;

// The decoder's own inflation, for the PNG walk: into out (room bytes), from in.
int Inflate(char* out, int room, const char* in, int length, bool headerless)
{
    return headerless ? stbi_zlib_decode_noheader_buffer(out, room, in, length)
                      : stbi_zlib_decode_buffer(out, room, in, length);
}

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

// Room for what an image file may hold besides its pixels (a PNG's text and colour
// profiles, a TGA's extension area).
constexpr uint64_t kFileSlack = uint64_t{16} << 20;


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


// The image's colors from count 8-bit values, three a texel, read as encoding says.
void FillColors(TextureImage& image, const unsigned char* bytes, size_t count, ImageEncoding encoding)
{
    if (encoding == ImageEncoding::Srgb) {
        const auto& lut = SrgbToLinear();
        for (size_t i = 0; i < count; ++i)
            image.rgb[i] = lut[bytes[i]];
    } else {
        for (size_t i = 0; i < count; ++i)
            image.rgb[i] = static_cast<float>(bytes[i] * (1.0 / 255));
    }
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
    if (w <= 0 || h <= 0 || w > LF_MAX_IMAGE_SIDE || h > LF_MAX_IMAGE_SIDE)
        throw Failure(what + ": the image " + Quote(path) + " is " + size + "; sides of 1 to " +
                      std::to_string(LF_MAX_IMAGE_SIDE) + " pixels are accepted");
    uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Gray with alpha or RGBA: the alpha channel is kept beside the colors.
    bool withAlpha = channels == 2 || channels == 4;
    admit(w, h, pixels * (withAlpha ? 4 : 3) * sizeof(float));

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
        if (std::string fault = IsPng(data) ? lfwrapper::PngDataFault(data, Inflate) : JpegDataFault(data);
            !fault.empty())
            throw Failure(what + ": the image " + Quote(path) + " " + fault);
    } else if (!TgaDataComplete(data)) {
        throw Failure(what + ": the image " + Quote(path) + " is truncated: its header announces " + size +
                      " pixels, and the file holds the data of fewer");
    }

    int dw = 0, dh = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), static_cast<int>(data.size()), &dw, &dh,
                              &channels, withAlpha ? 4 : 3),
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
    const stbi_uc* bytes = decoded.get();
    if (withAlpha) {
        // RGBA as decoded: the colors packed into three a texel, the alphas apart.
        std::unique_ptr<stbi_uc[]> colors(new stbi_uc[count]);
        image->alpha.resize(static_cast<size_t>(pixels));
        for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
            for (size_t c = 0; c < 3; ++c)
                colors[i * 3 + c] = bytes[i * 4 + c];
            image->alpha[i] = static_cast<float>(bytes[i * 4 + 3] * (1.0 / 255));
        }
        decoded.reset();
        bytes = colors.get();
        FillColors(*image, bytes, count, encoding);
        return image;
    }
    FillColors(*image, bytes, count, encoding);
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
