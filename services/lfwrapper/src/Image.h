#pragma once
// The TGA file a render writes.
#include "Common.h"
#include "File.h"

#include <cstdint>
#include <string>

namespace lf {

// Writes an uncompressed 24-bit true-color TGA, rows from the top (the header's origin
// flag says so), row by row. The rows go to a temporary file beside the target, which
// Commit renames into place: the target appears whole or not at all. Destroying an
// uncommitted writer removes the temporary file.
class TgaWriter {
public:
    TgaWriter(const std::string& path, int width, int height);

    // width pixels, three bytes each in the order blue, green, red.
    void WriteRow(const uint8_t* bgr);
    void Commit();

private:
    OutputFile file_;
    int width_, height_;
    int rows_ = 0;
};

} // namespace lf
