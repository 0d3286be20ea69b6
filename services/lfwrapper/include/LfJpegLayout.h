#pragma once
// The layout of a JPEG file as the renderer takes it, checked before the decoder sees the
// file: the renderer's texture loader and the glTF importer, which hands the renderer its
// images, both use it. The decoder trusts a Huffman table's counts and fills a table of
// 256 codes from them; it decodes a scan with whatever tables its memory holds, defined or
// not; it skips bytes between segments in search of a marker; and it reads zeros past the
// end of its data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lfwrapper {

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
