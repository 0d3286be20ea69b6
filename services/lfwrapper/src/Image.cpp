#include "Image.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace lf {

namespace {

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

} // namespace

namespace {

std::shared_ptr<const TextureImage> DecodeTextureImage(const std::string& path, const std::string& what)
{
    int w = 0, h = 0, channels = 0;
    if (!stbi_info(path.c_str(), &w, &h, &channels))
        throw Failure(what + ": cannot read the image " + Quote(path) + " (" + stbi_failure_reason() + ")");
    if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide)
        throw Failure(what + ": the image " + Quote(path) + " is " + std::to_string(w) + "x" +
                      std::to_string(h) + "; sides of 1 to 16384 pixels are accepted");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(path.c_str(), &w, &h, &channels, 3),
                                                      stbi_image_free);
    if (!pixels)
        throw Failure(what + ": cannot read the image " + Quote(path) + " (" + stbi_failure_reason() + ")");
    auto image = std::make_shared<TextureImage>();
    image->width = w;
    image->height = h;
    size_t count = static_cast<size_t>(w) * h * 3;
    image->rgb.resize(count);
    const auto& lut = SrgbToLinear();
    for (size_t i = 0; i < count; ++i)
        image->rgb[i] = lut[pixels.get()[i]];
    return image;
}

// Decoded images kept for the life of the process, so that a scene rebuilt for every
// render (as the host does at each click) does not decode and convert its maps again. An
// entry is used only while its file keeps the size and modification time it had when read;
// the least recently used entries go first when the kept images pass the limit.
class TextureCache {
public:
    static constexpr size_t kLimitBytes = size_t{256} << 20;

    std::shared_ptr<const TextureImage> Load(const std::string& path, const std::string& what)
    {
        std::error_code ec;
        auto stamp = std::filesystem::last_write_time(path, ec);
        uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
        if (ec) // not there or not a file: the decoder names the fault
            return DecodeTextureImage(path, what);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path != path)
                continue;
            if (it->stamp == stamp && it->size == size) {
                Entry hit = std::move(*it);
                entries_.erase(it);
                entries_.push_back(std::move(hit)); // the most recently used last
                return entries_.back().image;
            }
            bytes_ -= it->image->Bytes();
            entries_.erase(it); // the file changed
            break;
        }
        std::shared_ptr<const TextureImage> image = DecodeTextureImage(path, what);
        if (image->Bytes() > kLimitBytes)
            return image;
        while (!entries_.empty() && bytes_ + image->Bytes() > kLimitBytes) {
            bytes_ -= entries_.front().image->Bytes();
            entries_.erase(entries_.begin());
        }
        entries_.push_back({path, stamp, size, image});
        bytes_ += image->Bytes();
        return image;
    }

private:
    struct Entry {
        std::string path;
        std::filesystem::file_time_type stamp;
        uintmax_t size;
        std::shared_ptr<const TextureImage> image;
    };
    std::vector<Entry> entries_; // least recently used first
    size_t bytes_ = 0;
};

} // namespace

std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what)
{
    static TextureCache cache;
    return cache.Load(path, what);
}

TgaWriter::TgaWriter(const std::string& path, int width, int height)
    : file_(path, "the image"), width_(width), height_(height)
{
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true color
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = 24;   // bits a pixel
    header[17] = 0x20; // rows from the top, no alpha bits
    file_.Write(header, sizeof header);
}

void TgaWriter::WriteRow(const uint8_t* bgr)
{
    file_.Write(bgr, static_cast<size_t>(width_) * 3);
    ++rows_;
}

void TgaWriter::Commit()
{
    if (rows_ != height_)
        throw Failure("the image " + Quote(file_.Path()) + " is incomplete");
    file_.Commit();
}

} // namespace lf
