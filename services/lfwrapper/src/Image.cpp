#include "Image.h"

#include <algorithm>
#include <array>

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

Vec3 TextureImage::Sample(double u, double v) const
{
    double x = (u - std::floor(u)) * width - 0.5;
    double y = std::clamp(v, 0.0, 1.0) * height - 0.5;
    double fx = std::floor(x), fy = std::floor(y);
    double ax = x - fx, ay = y - fy;
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    int x1 = x0 + 1, y1 = y0 + 1;
    x0 = (x0 % width + width) % width;
    x1 = x1 % width;
    y0 = std::clamp(y0, 0, height - 1);
    y1 = std::clamp(y1, 0, height - 1);
    auto texel = [&](int tx, int ty) {
        const float* p = &rgb[(static_cast<size_t>(ty) * width + tx) * 3];
        return Vec3{p[0], p[1], p[2]};
    };
    Vec3 top = texel(x0, y0) * (1 - ax) + texel(x1, y0) * ax;
    Vec3 bottom = texel(x0, y1) * (1 - ax) + texel(x1, y1) * ax;
    return top * (1 - ay) + bottom * ay;
}

std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what)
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
