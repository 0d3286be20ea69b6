/*
 * Checks the bytes of an image before it goes into the library, and decodes and re-encodes images.
 * CheckImage tells PNG from JPEG by the leading bytes alone. It then passes the bytes to the
 * renderer wrapper's layout check, giving it this file's zlib inflater, reads the header to check
 * the sides, and decodes the image in full. Only after all of that, and only if asked, does it
 * measure the image's colors through ColorsOf. DecodeImage runs CheckImage and then decodes to
 * four channels into Pixels, and EncodePng writes Pixels back as PNG bytes. stb_image is built
 * here for PNG and JPEG only, so no other format decodes.
 */
#include "ImageCheck.h"

#include "DisplayColor.h"
#include "LfImageLayout.h"
#include "LfWrapper.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace corvane_import {

namespace {

// The colors of decoded pixels of n channels (gray, gray and alpha, RGB, RGBA), 8 bits each.
ImageColors ColorsOf(const unsigned char* pixels, size_t count, int n)
{
    // A lookup table from each 8-bit value to linear light, so each texel is converted by indexing
    // instead of by calling DisplayToLinear; entry 255 holds DisplayToLinear(1.0).
    std::array<double, 256> linear;
    for (size_t i = 0; i < linear.size(); ++i)
        linear[i] = corvane::DisplayToLinear(static_cast<double>(i) / 255);
    auto texel = [&](size_t i, std::array<double, 3>& color, double& alpha) {
        const unsigned char* p = pixels + i * static_cast<size_t>(n);
        // With one or two channels, the single gray value fills all three color channels.
        bool gray = n < 3;
        for (size_t c = 0; c < 3; ++c)
            color[c] = linear[p[gray ? 0 : c]];
        // Alpha is the last channel only for 2 channels (gray and alpha) and 4 (RGBA); 1 and 3
        // channels count as fully opaque, with weight 1.
        alpha = n == 2 || n == 4 ? p[n - 1] / 255.0 : 1.0;
    };
    // Luma weights applied to linear RGB; they are used only to sort texels into the dark and
    // bright sides of the mean.
    auto luma = [](const std::array<double, 3>& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
    // The mean first, then the means on either side of its brightness.
    std::array<double, 3> sum{}, darkSum{}, brightSum{}, color;
    // The weights are sums of alpha, so a fully transparent texel adds nothing to any of the three
    // means.
    double weight = 0, darkWeight = 0, brightWeight = 0, alpha;
    for (size_t i = 0; i < count; ++i) {
        texel(i, color, alpha);
        for (size_t c = 0; c < 3; ++c)
            sum[c] += color[c] * alpha;
        weight += alpha;
    }
    ImageColors colors;
    // If every texel is transparent, or there are none, the white defaults of ImageColors are
    // returned unchanged.
    if (!(weight > 0))
        return colors;
    for (size_t c = 0; c < 3; ++c)
        colors.mean[c] = sum[c] / weight;
    double middle = luma(colors.mean);
    for (size_t i = 0; i < count; ++i) {
        texel(i, color, alpha);
        // A texel exactly as bright as the mean counts as dark. For example, one opaque black and
        // one opaque white texel give a mean of 0.5 and a luma of 0.5; black goes to dark and
        // white to bright.
        bool bright = luma(color) > middle;
        for (size_t c = 0; c < 3; ++c)
            (bright ? brightSum : darkSum)[c] += color[c] * alpha;
        (bright ? brightWeight : darkWeight) += alpha;
    }
    for (size_t c = 0; c < 3; ++c) {
        // A side with no weight takes the mean. In a one-color image no texel is brighter than the
        // mean, so bright becomes the mean.
        colors.dark[c] = darkWeight > 0 ? darkSum[c] / darkWeight : colors.mean[c];
        colors.bright[c] = brightWeight > 0 ? brightSum[c] / brightWeight : colors.mean[c];
    }
    return colors;
}

} // namespace

// The steps run in a fixed order: leading bytes, then the layout check, then the header, then the
// full decode. Each error has the form "has an image (index) that ...", so callers can put the
// source's name in front of it.
bool CheckImage(const std::string& bytes, int index, std::string& extension, std::string& error, ImageColors* colors)
{
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    // stb takes int lengths, so a size above INT32_MAX is clamped to it.
    int length = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    // The extension comes from the bytes themselves, never from a file name or a declared type.
    if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0)
        extension = ".png";
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF", 3) == 0)
        extension = ".jpg";
    else {
        error = "has an image (" + std::to_string(index) + ") that is neither PNG nor JPEG";
        return false;
    }
    // The decoder trusts an image's layout: checked first, as the renderer checks it.
    auto inflate = [](char* out, int room, const char* in, int size, bool headerless) {
        // The inflater given to the PNG check: headerless selects a raw deflate stream, otherwise
        // a zlib stream with its header.
        return headerless ? stbi_zlib_decode_noheader_buffer(out, room, in, size)
                          : stbi_zlib_decode_buffer(out, room, in, size);
    };
    // An empty fault means the layout passed; a non-empty fault holds the words that finish the
    // error.
    if (std::string fault = extension == ".png" ? lfwrapper::PngDataFault(bytes, inflate) : lfwrapper::JpegDataFault(bytes);
        !fault.empty()) {
        error = "has an image (" + std::to_string(index) + ") that " + fault;
        return false;
    }
    int w = 0, h = 0, n = 0;
    // Only the header is read here, so oversized sides are turned down before any pixel memory is
    // allocated.
    bool read = stbi_info_from_memory(data, length, &w, &h, &n);
    // The note about the allowed sides is added only when a side is too large, not when the header
    // fails to read.
    bool tooLarge = w > LF_MAX_IMAGE_SIDE || h > LF_MAX_IMAGE_SIDE;
    if (!read || w <= 0 || h <= 0 || tooLarge) {
        error = "has an image (" + std::to_string(index) + ") that does not decode" +
                (tooLarge ? " (sides of 1 to " + std::to_string(LF_MAX_IMAGE_SIDE) + " pixels are taken)" : "");
        return false;
    }
    // The 0 request keeps the file's own channel count, which goes into n. The unique_ptr frees
    // the pixels with stbi_image_free on every return path.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &n, 0), stbi_image_free);
    if (!pixels) {
        // STBI_FAILURE_USERMSG makes stbi_failure_reason give a message meant for people.
        error = "has an image (" + std::to_string(index) + ") that does not decode (" + stbi_failure_reason() + ")";
        return false;
    }
    // Colors are measured only when asked for and only for 1 to 4 channels, so a caller that does
    // not ask pays no extra pass.
    if (colors && n >= 1 && n <= 4)
        *colors = ColorsOf(pixels.get(), static_cast<size_t>(w) * static_cast<size_t>(h), n);
    return true;
}

// DecodeImage returns its error without the "has an image" prefix, so it can follow the name of a
// single image.
bool DecodeImage(const std::string& bytes, Pixels& pixels, std::string& error)
{
    std::string extension, why;
    if (!CheckImage(bytes, 0, extension, why)) {
        // CheckImage is called with index 0 and its message is cut after the first "that ". For
        // example, "has an image (0) that does not decode" becomes "does not decode".
        error = why.substr(why.find("that ") + 5); // less "has an image (0) that"
        return false;
    }
    int w = 0, h = 0, n = 0;
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &n, 4), stbi_image_free);
    if (!decoded) {
        error = std::string("does not decode (") + stbi_failure_reason() + ")";
        return false;
    }
    pixels.width = w;
    pixels.height = h;
    pixels.rgba.assign(decoded.get(), decoded.get() + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return true;
}

// Writes RGB when every alpha byte is 255, otherwise RGBA; the row stride is width times that
// channel count.
std::string EncodePng(const Pixels& pixels)
{
    bool opaque = true;
    // The alpha bytes sit at offsets 3, 7, 11 and so on; the scan stops at the first one that is
    // not 255.
    for (size_t i = 3; i < pixels.rgba.size() && opaque; i += 4)
        opaque = pixels.rgba[i] == 255;
    std::vector<unsigned char> rgb;
    const unsigned char* data = pixels.rgba.data();
    int channels = 4;
    // Drops the alpha channel by copying each texel's first three bytes; an empty rgba also counts
    // as opaque.
    if (opaque) {
        rgb.reserve(pixels.rgba.size() / 4 * 3);
        for (size_t i = 0; i < pixels.rgba.size(); i += 4)
            rgb.insert(rgb.end(), pixels.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                       pixels.rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
        data = rgb.data();
        channels = 3;
    }
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* bytes, int size) {
            // stb hands the PNG over in pieces, and each piece is appended to out in order.
            static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), static_cast<size_t>(size));
        },
        &out, pixels.width, pixels.height, channels, data, pixels.width * channels);
    return out;
}

} // namespace corvane_import
