/*
 * Writes an uncompressed 24-bit TGA image through an OutputFile: the constructor writes the
 * 18-byte header, each WriteRow appends one row of blue, green, red bytes, and Commit puts the
 * file in place only once exactly height rows were written.
 */
#include "Image.h"

namespace lf {

TgaWriter::TgaWriter(const std::string& path, int width, int height)
    : file_(path, "the image", 18 + static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3), width_(width), height_(height)
{
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true color
    // Width and height are stored low byte first.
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
