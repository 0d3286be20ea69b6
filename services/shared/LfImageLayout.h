#pragma once
// The layout of a PNG or JPEG file as the renderer takes it, checked before the decoder sees
// the file: the renderer's texture loader and the glTF importer, which hands the renderer
// its images, both use it. The decoder trusts what the file says: a PNG's chunk lengths and
// compressed data, a JPEG's Huffman table counts (it fills a table of 256 codes from them);
// it decodes a JPEG's scan with whatever tables its memory holds, defined or not; it skips
// bytes between a JPEG's segments in search of a marker; and it reads zeros past the end of
// its data.
#include <cstddef>
#include <string>
#include <string_view>

namespace lfwrapper {

// ---- PNG --------------------------------------------------------------------------------

bool IsPng(std::string_view data);

// The decoder's own inflation: into out (room bytes) from in (size bytes), raw deflate data
// when headerless, else with the zlib wrapper. The bytes made, or a negative number when the
// data is damaged or would make more than room.
using Inflate = int (*)(char* out, int room, const char* in, int size, bool headerless);

// What is wrong with a PNG's layout, or empty when nothing is. Every chunk (length, type,
// data, check) must lie inside the file up to the closing one, and the compressed pixel
// data must inflate to no more than the scanlines its header announces: the decoder
// trusts chunk lengths when it reserves memory and grows its output for as long as the
// compressed stream goes on, so a few kilobytes could otherwise claim gigabytes.
std::string PngDataFault(std::string_view data, Inflate inflate);

// ---- JPEG -------------------------------------------------------------------------------

bool IsJpeg(std::string_view data);

// What is wrong with a JPEG's layout, or empty when nothing is. Every marker segment must
// lie inside the file and the entropy-coded data of each scan must end in a marker, up to
// the closing one (end of image): the decoder reads zeros past the end of its data, so a
// file cut anywhere would otherwise still become an image, its missing part made of
// whatever the zeros decode to. Each scan's Huffman and quantization tables must have been
// defined before it, and no table may hold more than 256 codes. With upToFrame, data is
// the file's beginning only, read for the header reader: the walk ends at the frame
// header, and finding the data cut short is no fault yet. The header reader builds the
// Huffman tables that come before the frame header and skips bytes between segments in
// search of a marker, so those tables must be checked, and such bytes refused, before it
// runs.
std::string JpegDataFault(std::string_view data, bool upToFrame = false);

} // namespace lfwrapper
