// An open material file: what the library entries work on.
#pragma once

#include "Material.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane {

struct PreviewImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // rows from the top; each value 0xAARRGGBB
};

// Preview images may not be larger than this on either side.
inline constexpr int kMaxPreviewSide = 4096;

struct Library {
    std::string path; // absolute
    Material material;
    bool unsaved = false; // made by CreateLibrary and not written yet
    // The text the file held when it was read (or last saved): a save changes only the
    // values in it and keeps every other byte. Empty for a library not written yet.
    std::string loadedText;

    bool previewTried = false;
    bool previewReady = false;
    bool previewChanged = false;
    PreviewImage preview;

    std::size_t parameterCursor = 0;
    std::vector<std::string> dataLines;
    std::size_t dataCursor = 0;
    bool dataPrepared = false;

    // Libraries opened for "@lib" parameters; closed with this one.
    std::map<std::string, uint32_t> children;
    uint32_t parent = 0;

    // The folder of the file, ending in a separator.
    std::string Folder() const;
    // A path from the file, taken relative to the file's folder unless it is absolute.
    std::string Resolve(const std::string& relative) const;
    // The preview file's path; empty when the material names none.
    std::string PreviewPath() const;
    // Whether a preview image can be written at `relative`: a path that stays inside the
    // file's folder (relative, no ".." that leads out), ends in a file name, has no part
    // longer than a file name may be, and where nothing but a file (or a link, which the
    // write replaces) stands.
    bool CanHoldPreview(const std::string& relative) const;
    // Loads the preview once; true when there is one.
    bool EnsurePreview(std::string& error);
};

// Reads a whole file of at most maxSize bytes.
bool ReadTextFile(const std::string& path, std::size_t maxSize, std::string& text,
                  std::string& error);

// Reads a material file; its text too when `text` is given.
bool LoadMaterialFile(const std::string& path, Material& material, std::string& error,
                      std::string* text = nullptr);

// Image files larger than this are not read.
inline constexpr std::size_t kMaxImageFileSize = std::size_t{256} << 20;

// The bytes of the image file at path (a regular file, opened without waiting on it).
bool ReadImageBytes(const std::string& path, QByteArray& bytes, std::string& error);

// The image file at path, read as ReadImageBytes reads it, scaled to fit size x size
// pixels (keeping its shape) and premultiplied; a null image and error when it cannot be
// read or is larger than four previews a side.
QImage ReadScaledImage(const QString& path, int size, QString& error);

// An image's pixels as a preview holds them.
PreviewImage ToPreviewImage(const QImage& image);
// PNG (or another image format the toolkit reads) into 32-bit pixels.
bool LoadImageFile(const std::string& path, PreviewImage& image, std::string& error);
// Writes the image as PNG at `relative` inside `folder` (see WriteInsideFolder).
bool SavePngFile(const std::string& folder, const std::string& relative,
                 const PreviewImage& image, std::string& error);

// Saves the open material: its preview image when it changed, then its file, so that the
// pair on the disk is either the old one or the new one whatever fails or ends the process
// on the way. A new preview goes under its path when nothing stands there, else under the
// other of two names ("a.png", "a.1.png"); the material file is then replaced whole naming
// it, and only then is the old image removed, when it was previews/<file name>.png or
// .1.png. The file's new text is its loaded text with the new values (comments, unknown
// lines, order and line ends kept), or the material's plain form when it was never written.
// On failure: false, a message, the old pair in place and `lib` as it was.
bool SaveLibrary(Library& lib, std::string& error);

// The absolute, lexically normal form of a path.
std::string AbsolutePath(const std::string& path);

} // namespace corvane
