#include "LfImageLayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace lfwrapper {

// ---- PNG --------------------------------------------------------------------------------

namespace {

uint32_t BigEndian32(std::string_view data, size_t at)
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

} // namespace

bool IsPng(std::string_view data)
{
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    return data.size() >= 8 && data.substr(0, 8) == std::string_view(kSignature, 8);
}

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

namespace {

// Where a JPEG's first segment begins, after its start-of-image marker, or 0 when data is
// no JPEG. As for the decoder, the marker may follow any number of fill bytes.
size_t JpegStart(std::string_view data)
{
    size_t pos = 0;
    while (pos < data.size() && static_cast<uint8_t>(data[pos]) == 0xFF)
        ++pos;
    return pos >= 1 && pos < data.size() && static_cast<uint8_t>(data[pos]) == 0xD8 ? pos + 1 : 0;
}

// The walk of a JPEG's segments, with the tables defined so far (DC and AC Huffman tables,
// quantization tables, four of each) and the frame's components (identifier, quantization
// table): the decoder takes a scan's tables as they stand in its memory, defined or not.
class JpegWalk {
public:
    JpegWalk(std::string_view data, bool upToFrame)
        : data_(data), upToFrame_(upToFrame),
          truncated_(upToFrame ? "" : "is truncated: it ends before its end-of-image marker")
    {
    }

    std::string Fault()
    {
        size_t pos = JpegStart(data_); // after the start-of-image marker
        if (pos == 0)
            return "is damaged: it does not begin with a start-of-image marker";
        for (;;) {
            if (pos >= data_.size() || Byte(pos) != 0xFF)
                return pos >= data_.size() ? truncated_ : "is damaged: a marker is missing where one must be";
            while (pos < data_.size() && Byte(pos) == 0xFF)
                ++pos; // fill bytes
            if (pos >= data_.size())
                return truncated_;
            uint8_t marker = Byte(pos++);
            if (marker == 0xD9)
                return {}; // end of image
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue; // markers without a segment
            // Start of frame: C0 to CF except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditions).
            if (upToFrame_ && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return {};
            if (data_.size() - pos < 2)
                return truncated_;
            size_t length = static_cast<size_t>(Byte(pos)) << 8 | Byte(pos + 1);
            // A segment past the end of the data: the file is cut short, or, with upToFrame,
            // the data is; the header reader then reads zeros past its end.
            bool cut = length > data_.size() - pos;
            if (length < 2 || (cut && !upToFrame_))
                return "is truncated: a segment claims " + std::to_string(length) + " bytes, more than the file holds";
            if (marker == 0xC4) {
                if (std::string fault = HuffmanTablesFault(pos, length, cut); !fault.empty())
                    return fault;
            }
            if (cut)
                return {}; // the rest lies past the data
            size_t end = pos + length;
            if (marker == 0xDB) {
                QuantizationTables(pos, end);
            } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
                Frame(marker, pos, end);
            } else if (marker == 0xDA && length >= 3 && length >= 6 + 2 * size_t{Byte(pos + 2)}) {
                if (std::string fault = ScanTablesFault(pos); !fault.empty())
                    return fault;
            }
            pos += length;
            if (marker == 0xDA && !SkipScanData(pos))
                return truncated_;
        }
    }

private:
    struct Component {
        uint8_t id, table;
    };

    uint8_t Byte(size_t i) const { return static_cast<uint8_t>(data_[i]); }

    // A segment of Huffman tables at pos, length bytes long (cut: it runs past the data).
    // The decoder fills a table of 256 codes from each table's sixteen counts without
    // checking their sum, so more would write past it.
    std::string HuffmanTablesFault(size_t pos, size_t length, bool cut)
    {
        auto count = [&](size_t i) { return i < data_.size() ? Byte(i) : uint8_t{0}; };
        size_t at = pos + 2, end = pos + length;
        while (at < end && at < data_.size()) {
            if (!cut && end - at < 17)
                return "is damaged: a Huffman table is cut short";
            size_t codes = 0;
            for (size_t i = 1; i <= 16; ++i)
                codes += count(at + i);
            if (codes > 256 || (!cut && codes > end - at - 17))
                return "is damaged: a Huffman table claims more codes than it may hold";
            uint8_t kind = Byte(at) >> 4, slot = Byte(at) & 15;
            if (kind <= 1 && slot <= 3)
                (kind == 0 ? dc_ : ac_)[slot] = true;
            at += 17 + codes;
        }
        return {};
    }

    // Quantization tables: 64 values of one byte or of two each.
    void QuantizationTables(size_t pos, size_t end)
    {
        for (size_t at = pos + 2; at < end; at += 1 + (Byte(at) >> 4 ? 128 : 64))
            if ((Byte(at) & 15) <= 3)
                quant_[Byte(at) & 15] = true;
    }

    // A frame header: its components and their quantization tables.
    void Frame(uint8_t marker, size_t pos, size_t end)
    {
        progressive_ = marker == 0xC2;
        componentCount_ = 0;
        for (size_t at = pos + 8; pos + 8 <= end && at + 3 <= end && componentCount_ < Byte(pos + 7); at += 3)
            components_[componentCount_++] = {Byte(at), Byte(at + 2)};
    }

    // A scan header: the tables each of its components' coding uses must be defined. A
    // progressive scan of DC coefficients uses DC tables (and none when it refines them),
    // one of AC coefficients AC tables.
    std::string ScanTablesFault(size_t pos) const
    {
        size_t count = Byte(pos + 2);
        size_t spectrum = pos + 3 + 2 * count;
        bool dcCoded = !progressive_ || (Byte(spectrum) == 0 && Byte(spectrum + 2) >> 4 == 0);
        bool acCoded = !progressive_ || Byte(spectrum) > 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t id = Byte(pos + 3 + 2 * i), tables = Byte(pos + 4 + 2 * i);
            for (size_t c = 0; c < componentCount_; ++c) {
                if (components_[c].id != id)
                    continue;
                uint8_t dcTable = tables >> 4, acTable = tables & 15;
                if ((dcCoded && dcTable <= 3 && !dc_[dcTable]) || (acCoded && acTable <= 3 && !ac_[acTable]))
                    return "is damaged: a scan uses a Huffman table that is not defined";
                if (components_[c].table <= 3 && !quant_[components_[c].table])
                    return "is damaged: a scan uses a quantization table that is not defined";
                break;
            }
        }
        return {};
    }

    // A scan's entropy-coded data from pos: up to the next marker that is neither a stuffed
    // zero nor a restart marker. false when the data ends first.
    bool SkipScanData(size_t& pos) const
    {
        for (;;) {
            if (pos + 1 >= data_.size())
                return false;
            if (Byte(pos) == 0xFF) {
                uint8_t next = Byte(pos + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    return true;
                if (next == 0xFF) {
                    ++pos; // a fill byte before a marker
                    continue;
                }
            }
            ++pos;
        }
    }

    std::string_view data_;
    bool upToFrame_;
    std::string truncated_;
    bool dc_[4] = {}, ac_[4] = {}, quant_[4] = {};
    Component components_[256];
    size_t componentCount_ = 0;
    bool progressive_ = false;
};

} // namespace

bool IsJpeg(std::string_view data)
{
    return JpegStart(data) != 0;
}

std::string JpegDataFault(std::string_view data, bool upToFrame)
{
    return JpegWalk(data, upToFrame).Fault();
}

} // namespace lfwrapper
