#pragma once
// The layout of a PNG or JPEG file as the renderer takes it, checked before the decoder sees
// the file: the renderer's texture loader and the glTF importer, which hands the renderer
// its images, both use it. The decoder trusts what the file says: a PNG's chunk lengths and
// compressed data, a JPEG's Huffman table counts (it fills a table of 256 codes from them);
// it decodes a JPEG's scan with whatever tables its memory holds, defined or not; it skips
// bytes between a JPEG's segments in search of a marker; and it reads zeros past the end of
// its data.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lfwrapper {

// ---- PNG --------------------------------------------------------------------------------

inline bool IsPng(std::string_view data)
{
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    return data.size() >= 8 && data.substr(0, 8) == std::string_view(kSignature, 8);
}

inline uint32_t BigEndian32(std::string_view data, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The bytes of filtered scanlines a PNG of this header inflates to: a filter byte and the
// packed samples of each row, for the seven passes of an interlaced image.
inline uint64_t PngRawBytes(uint64_t width, uint64_t height, int depth, int colourType, bool interlaced)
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
template <class Inflate>
std::string PngDataFault(std::string_view data, Inflate inflate)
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
        if (type == "IHDR" && header) {
            // The decoder refuses a second one; its size is no size to inflate to.
            return "is damaged: it has more than one header chunk";
        } else if (type == "IHDR" && length >= 13) {
            header = true;
            width = BigEndian32(data, body);
            height = BigEndian32(data, body + 4);
            depth = static_cast<uint8_t>(data[body + 8]);
            colourType = static_cast<uint8_t>(data[body + 9]);
            interlaced = data[body + 12] != 0;
        } else if (type == "IDAT") {
            // The decoder copies each chunk's data into a buffer it makes for the first
            // that holds any: an empty one before is copied to no buffer at all.
            if (length == 0 && compressed.empty())
                return "is damaged: an image data chunk before the first that holds data is empty";
            compressed.append(data.substr(body, length));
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
    int inflated = inflate(out.get(), room, compressed.data(), length, headerless);
    if (inflated < 0 || inflated > static_cast<int>(raw))
        return "has compressed pixel data that is damaged or larger than its " + std::to_string(width) + "x" +
               std::to_string(height) + " pixels";
    return {};
}

// ---- JPEG -------------------------------------------------------------------------------

// Where a JPEG's first segment begins, after its start-of-image marker, or 0 when data is
// no JPEG. As for the decoder, the marker may follow any number of fill bytes.
inline size_t JpegStart(std::string_view data)
{
    size_t pos = 0;
    while (pos < data.size() && static_cast<uint8_t>(data[pos]) == 0xFF)
        ++pos;
    return pos >= 1 && pos < data.size() && static_cast<uint8_t>(data[pos]) == 0xD8 ? pos + 1 : 0;
}

inline bool IsJpeg(std::string_view data)
{
    return JpegStart(data) != 0;
}

// What is wrong with a JPEG's layout, or empty when nothing is. Every marker segment must
// lie inside the file and the entropy-coded data of each scan must end in a marker, up to
// the closing one (end of image): the decoder reads zeros past the end of its data, so a
// file cut anywhere would otherwise still become an image, its missing part made of
// whatever the zeros decode to. Each scan's Huffman and quantization tables must have been
// defined before it, and no table may hold more than 256 codes. With upToFrame, data is the file's beginning only, read for
// the header reader: the walk ends at the frame header, and finding the data cut short is
// no fault yet. The header reader builds the Huffman tables that come before the frame
// header and skips bytes between segments in search of a marker, so those tables must be
// checked, and such bytes refused, before it runs.
inline std::string JpegDataFault(std::string_view data, bool upToFrame = false)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    const std::string truncated = upToFrame ? "" : "is truncated: it ends before its end-of-image marker";
    size_t pos = JpegStart(data); // after the start-of-image marker
    if (pos == 0)
        return "is damaged: it does not begin with a start-of-image marker";
    // The tables defined so far (DC and AC Huffman tables, quantization tables, four of
    // each) and the frame's components (identifier, quantization table): the decoder
    // takes a scan's tables as they stand in its memory, defined or not.
    bool dc[4] = {}, ac[4] = {}, quant[4] = {};
    struct Component {
        uint8_t id, table;
    };
    Component components[256];
    size_t componentCount = 0;
    bool progressive = false;
    for (;;) {
        if (pos >= data.size() || byte(pos) != 0xFF)
            return pos >= data.size() ? truncated : "is damaged: a marker is missing where one must be";
        while (pos < data.size() && byte(pos) == 0xFF)
            ++pos; // fill bytes
        if (pos >= data.size())
            return truncated;
        uint8_t marker = byte(pos++);
        if (marker == 0xD9)
            return {}; // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        // Start of frame: C0 to CF except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditions).
        if (upToFrame && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {};
        if (data.size() - pos < 2)
            return truncated;
        size_t length = static_cast<size_t>(byte(pos)) << 8 | byte(pos + 1);
        // A segment past the end of the data: the file is cut short, or, with upToFrame,
        // the data is; the header reader then reads zeros past its end.
        bool cut = length > data.size() - pos;
        if (length < 2 || (cut && !upToFrame))
            return "is truncated: a segment claims " + std::to_string(length) + " bytes, more than the file holds";
        if (marker == 0xC4) {
            // Huffman tables: the decoder fills a table of 256 codes from each table's
            // sixteen counts without checking their sum, so more would write past it.
            auto count = [&](size_t i) { return i < data.size() ? byte(i) : uint8_t{0}; };
            size_t at = pos + 2, end = pos + length;
            while (at < end && at < data.size()) {
                if (!cut && end - at < 17)
                    return "is damaged: a Huffman table is cut short";
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i)
                    codes += count(at + i);
                if (codes > 256 || (!cut && codes > end - at - 17))
                    return "is damaged: a Huffman table claims more codes than it may hold";
                uint8_t kind = byte(at) >> 4, slot = byte(at) & 15;
                if (kind <= 1 && slot <= 3)
                    (kind == 0 ? dc : ac)[slot] = true;
                at += 17 + codes;
            }
        }
        if (cut)
            return {}; // the rest lies past the data
        size_t end = pos + length;
        if (marker == 0xDB) {
            // Quantization tables: 64 values of one byte or of two each.
            for (size_t at = pos + 2; at < end; at += 1 + (byte(at) >> 4 ? 128 : 64))
                if ((byte(at) & 15) <= 3)
                    quant[byte(at) & 15] = true;
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            progressive = marker == 0xC2;
            componentCount = 0;
            for (size_t at = pos + 8; pos + 8 <= end && at + 3 <= end && componentCount < byte(pos + 7); at += 3)
                components[componentCount++] = {byte(at), byte(at + 2)};
        } else if (marker == 0xDA && length >= 3 && length >= 6 + 2 * size_t{byte(pos + 2)}) {
            // Each component of the scan: the tables its coding uses must be defined. A
            // progressive scan of DC coefficients uses DC tables (and none when it refines
            // them), one of AC coefficients AC tables.
            size_t count = byte(pos + 2);
            size_t spectrum = pos + 3 + 2 * count;
            bool dcCoded = !progressive || (byte(spectrum) == 0 && byte(spectrum + 2) >> 4 == 0);
            bool acCoded = !progressive || byte(spectrum) > 0;
            for (size_t i = 0; i < count; ++i) {
                uint8_t id = byte(pos + 3 + 2 * i), tables = byte(pos + 4 + 2 * i);
                for (size_t c = 0; c < componentCount; ++c) {
                    if (components[c].id != id)
                        continue;
                    uint8_t dcTable = tables >> 4, acTable = tables & 15;
                    if ((dcCoded && dcTable <= 3 && !dc[dcTable]) || (acCoded && acTable <= 3 && !ac[acTable]))
                        return "is damaged: a scan uses a Huffman table that is not defined";
                    if (components[c].table <= 3 && !quant[components[c].table])
                        return "is damaged: a scan uses a quantization table that is not defined";
                    break;
                }
            }
        }
        pos += length;
        if (marker != 0xDA)
            continue;
        // A scan's entropy-coded data: up to the next marker that is neither a stuffed zero
        // nor a restart marker.
        for (;;) {
            if (pos + 1 >= data.size())
                return truncated;
            if (byte(pos) == 0xFF) {
                uint8_t next = byte(pos + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    break;
                if (next == 0xFF) {
                    ++pos; // a fill byte before a marker
                    continue;
                }
            }
            ++pos;
        }
    }
}

} // namespace lfwrapper
