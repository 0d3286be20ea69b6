#pragma once
<<<<<<< HEAD
// Image files: texture images read from PNG, JPEG or TGA, and the TGA file a render writes.
=======
// The TGA file a render writes.
#include "Common.h"
>>>>>>> main
#include "File.h"

#include <cstdint>
#include <string>

namespace lf {

<<<<<<< HEAD
// Decides, from an image's size in pixels and the bytes it takes decoded, whether it may
// be loaded; raises a Failure to refuse it.
using TextureAdmission = std::function<void(int width, int height, size_t bytes)>;

// Reads a PNG, JPEG or TGA file into linear light (the file's 8-bit values taken as
// encoding says). what names the argument in messages. The header is read first: sides beyond 16384
// pixels, and images that admit refuses, are refused before anything is decoded; so is a
// file whose data is shorter than its header announces (a truncated image never becomes a
// texture). Decoded images are kept for the process (up to 256 MB, the least recently used
// dropped first) and given out again while the file keeps its size and modification time;
// callers share them read-only.
std::shared_ptr<const TextureImage> LoadTextureImage(const std::string& path, const std::string& what,
                                                     ImageEncoding encoding, const TextureAdmission& admit);

=======
>>>>>>> main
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
    AtomicFile file_;
    int width_, height_;
    int rows_ = 0;
};

} // namespace lf
