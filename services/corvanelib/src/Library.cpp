/*
 * Implements the open material file and the file helpers around it. Library resolves paths from
 * the file against its folder and loads its preview image at most once. The reading helpers bound
 * file sizes and image dimensions before decoding. SaveLibrary writes a changed preview first,
 * then replaces the material file, then removes the old image. On failure, it removes only what it
 * wrote and leaves the Library object untouched.
 */
#include "Library.h"

#include "MaterialText.h"

#include "RegularFile.h"
#include "SafeWrite.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "CorvaneLib.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

// If fs::absolute fails, the path is only normalized and may stay relative.
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    return p.lexically_normal().string();
}

// Example: "/a/b/m.mat" gives "/a/b/". Without a slash the result is empty, and Resolve then
// leaves relative paths as they are.
std::string Library::Folder() const {
    const auto slash = path.find_last_of('/');
    return slash == path.npos ? std::string() : path.substr(0, slash + 1);
}

std::string Library::Resolve(const std::string& relative) const {
    // Absolute and empty paths are only normalized.
    if (relative.empty() || relative[0] == '/') return fs::path(relative).lexically_normal();
    return (fs::path(Folder()) / relative).lexically_normal().string();
}

bool Library::CanHoldPreview(const std::string& relative) const {
    if (relative.empty() || relative.size() >= PATH_MAX / 2) return false;
    const fs::path normal = fs::path(relative).lexically_normal();
    // After normalization, any way out of the folder starts with "..", e.g. "a/../../b" becomes
    // "../b". Also, "a/" has an empty file name and "a/.." becomes ".", so both are refused.
    if (!normal.is_relative() || *normal.begin() == ".." || normal.filename().empty() ||
        normal.filename() == ".")
        return false;
    for (const fs::path& part : normal)
        if (part.native().size() > NAME_MAX) return false; // no file can have that name
    std::error_code ec;
    // symlink_status does not follow a link, so the link itself is judged. A lookup error gives a
    // type outside the three allowed, so the answer is false.
    const fs::file_type standing = fs::symlink_status(Resolve(relative), ec).type();
    return standing == fs::file_type::not_found || standing == fs::file_type::regular ||
           standing == fs::file_type::symlink;
}

std::string Library::PreviewPath() const {
    return material.preview.empty() ? std::string() : Resolve(material.preview);
}

// previewTried is set before any failure, so a failed load is not retried; later calls return only
// a generic message.
bool Library::EnsurePreview(std::string& error) {
    if (previewReady) return true;
    if (previewTried) {
        error = "the material has no readable preview image";
        return false;
    }
    previewTried = true;
    if (material.preview.empty()) {
        error = "the material names no preview image";
        return false;
    }
    if (!LoadImageFile(PreviewPath(), preview, error)) return false;
    previewReady = true;
    return true;
}

bool ReadTextFile(const std::string& path, std::size_t maxSize, std::string& text,
                  std::string& error) {
    std::string why;
    // The helper's reason is matched by prefix, and "it is larger" must be tested before the
    // broader "it is".
    if (shared::ReadRegularFile(path, maxSize, text, why)) return true;
    std::error_code ec;
    // Existence is checked only after a failure, without following links, so a dangling link
    // counts as existing.
    if (!fs::exists(fs::symlink_status(path, ec))) error = "no such file: " + path;
    else if (why.starts_with("it is larger")) error = path + " is larger than " + std::to_string(maxSize) + " bytes";
    else if (why.starts_with("it is")) error = "not a file: " + path;
    else error = "cannot read " + path + ": " + why;
    return false;
}

bool LoadMaterialFile(const std::string& path, Material& material, std::string& error,
                      std::string* textOut) {
    std::string text;
    if (!ReadTextFile(path, kMaxMaterialFileSize, text, error)) return false;
    std::string why;
    if (!ParseMaterial(text, material, why)) {
        error = path + ": " + why;
        return false;
    }
    // The text is handed out only after it parsed.
    if (textOut) *textOut = std::move(text);
    return true;
}

bool ReadImageBytes(const std::string& path, QByteArray& bytes, std::string& error) {
    std::string read, why;
    if (!shared::ReadRegularFile(path, kMaxImageFileSize, read, why)) {
        error = "no such image: " + path + " (" + why + ")";
        return false;
    }
    bytes = QByteArray(read.data(), static_cast<qsizetype>(read.size()));
    return true;
}

QImage ReadScaledImage(const QString& path, int size, QString& error) {
    QByteArray bytes;
    std::string why;
    if (!ReadImageBytes(path.toStdString(), bytes, why)) {
        error = QString::fromStdString(why);
        return {};
    }
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    // The size comes from the header alone. When it is invalid, both checks are skipped, and the
    // result is still scaled down after decoding.
    QSize full = reader.size();
    if (full.isValid()) {
        // Refuses anything over four preview sides, i.e. 16384 pixels.
        if (full.width() > kMaxPreviewSide * 4 || full.height() > kMaxPreviewSide * 4) {
            error = "the image is too large";
            return {};
        }
        // Readers that can scale while decoding do the work here.
        if (full.width() > size || full.height() > size)
            reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        return {};
    }
    // Covers readers that ignore setScaledSize, and images whose header gave no size.
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool LoadImageFile(const std::string& path, PreviewImage& image, std::string& error) {
    QByteArray bytes;
    if (!ReadImageBytes(path, bytes, error)) return false;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    const QSize size = reader.size();
    // Refuses an image over 4096 pixels a side from its header, before any pixels are decoded.
    if (size.isValid() && (size.width() > kMaxPreviewSide || size.height() > kMaxPreviewSide)) {
        error = path + " is larger than " + std::to_string(kMaxPreviewSide) + " pixels a side";
        return false;
    }
    QImage read = reader.read();
    if (read.isNull()) {
        error = "cannot read the image " + path + ": " + reader.errorString().toStdString();
        return false;
    }
    image = ToPreviewImage(read);
    return true;
}

PreviewImage ToPreviewImage(const QImage& image) {
    PreviewImage out;
    // ARGB32 without premultiplication matches the 0xAARRGGBB layout; rows are copied scanline by
    // scanline so pixels holds them back to back.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    out.width = argb.width();
    out.height = argb.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.width,
                    argb.constScanLine(y), static_cast<std::size_t>(out.width) * 4);
    return out;
}

bool SavePngFile(const std::string& folder, const std::string& relative,
                 const PreviewImage& image, std::string& error) {
    // The reverse of ToPreviewImage; pixels must hold width * height values.
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y),
                    image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                    static_cast<std::size_t>(image.width) * 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes into memory first so that WriteInsideFolder gets the whole file at once.
    if (!out.save(&buffer, "PNG")) {
        error = "cannot encode the preview image";
        return false;
    }
    return shared::WriteInsideFolder(folder, relative,
                                     std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     error);
}

namespace {

// The other of the two names an image of a save takes turns with: "a.png" and "a.1.png".
std::string OtherName(const std::string& relative) {
    // Example: "p/a.png" has stem "a", which becomes "a.1", giving "p/a.1.png". "p/a.1.png" has
    // stem "a.1", whose extension ".1" is dropped, giving "p/a.png".
    fs::path path(relative);
    const fs::path extension = path.extension();
    fs::path stem = path.stem();
    if (stem.extension() == ".1") stem = stem.stem();
    else stem += ".1";
    return (path.parent_path() / stem).string() + extension.string();
}

} // namespace

bool SaveLibrary(Library& lib, std::string& error) {
    // Changes go to a copy, so lib stays as it was if any step fails.
    Material saved = lib.material;
    // Example: a library at "/x/brick.mat" gives the preview folder's name followed by
    // "/brick.png".
    const std::string usual = std::string(CVN_LIBRARY_PREVIEW_FOLDER "/") +
                              fs::path(lib.path).stem().string() + ".png";
    const std::string old = fs::path(lib.material.preview).lexically_normal().string();
    std::string written;
    if (lib.previewChanged) {
        // The image goes beside the material only, never where a path from the file would
        // lead outside its folder, nor through a link inside it; an image standing at the
        // name stays untouched until the material file names its successor.
        const std::string base = lib.CanHoldPreview(lib.material.preview) ? old : usual;
        std::error_code ec;
        // Anything standing at base, even a link, sends the new image to the other name, so the
        // current image survives until the material file names the new one.
        const bool standing = fs::symlink_status(lib.Resolve(base), ec).type() != fs::file_type::not_found;
        saved.preview = standing ? OtherName(base) : base;
        if (!SavePngFile(lib.Folder(), saved.preview, lib.preview, error)) return false;
        written = saved.preview;
    }
    // Removes only the image this save wrote, and yields false so failures can return it directly.
    auto undo = [&] {
        if (!written.empty()) ::unlinkat(AT_FDCWD, lib.Resolve(written).c_str(), 0);
        return false;
    };
    // The text is checked to read back before it replaces the file.
    std::string text;
    // A library never written is serialized whole and must parse back; otherwise
    // UpdateMaterialText edits the loaded text in place.
    if (lib.loadedText.empty()) {
        text = SerializeMaterial(saved);
        Material check;
        if (!ParseMaterial(text, check, error)) {
            error = "the material would not read back (" + error + ")";
            return undo();
        }
    } else if (!UpdateMaterialText(lib.loadedText, saved, text, error)) {
        return undo();
    }
    // The material file is replaced only after its new image exists; if this fails, the new image
    // is removed and the old pair remains.
    if (!shared::WriteFileReplacing(lib.path, text, error)) return undo();
    // The old image is removed only when it bore one of the names of the material's own
    // image, so that no image the file merely pointed at is lost.
    if (!written.empty() && old != written && (old == usual || old == OtherName(usual)))
        ::unlinkat(AT_FDCWD, lib.Resolve(old).c_str(), 0);
    // The in-memory state changes only after both writes succeeded.
    lib.material = std::move(saved);
    lib.loadedText = std::move(text);
    lib.previewChanged = false;
    lib.unsaved = false;
    return true;
}

} // namespace corvane
