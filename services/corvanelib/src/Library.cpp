#include "Library.h"

#include "SafeWrite.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    return p.lexically_normal().string();
}

std::string Library::Folder() const {
    const auto slash = path.find_last_of('/');
    return slash == path.npos ? std::string() : path.substr(0, slash + 1);
}

std::string Library::Resolve(const std::string& relative) const {
    if (relative.empty() || relative[0] == '/') return fs::path(relative).lexically_normal();
    return (fs::path(Folder()) / relative).lexically_normal().string();
}

bool Library::CanHoldPreview(const std::string& relative) const {
    if (relative.empty() || relative.size() >= PATH_MAX / 2) return false;
    const fs::path normal = fs::path(relative).lexically_normal();
    if (!normal.is_relative() || *normal.begin() == ".." || normal.filename().empty() ||
        normal.filename() == ".")
        return false;
    for (const fs::path& part : normal)
        if (part.native().size() > NAME_MAX) return false; // no file can have that name
    std::error_code ec;
    const fs::file_type standing = fs::symlink_status(Resolve(relative), ec).type();
    return standing == fs::file_type::not_found || standing == fs::file_type::regular ||
           standing == fs::file_type::symlink;
}

std::string Library::PreviewPath() const {
    return material.preview.empty() ? std::string() : Resolve(material.preview);
}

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
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = "no such file: " + path;
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "not a file: " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char chunk[16384];
    while (in) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > maxSize) {
            error = path + " is larger than " + std::to_string(maxSize) + " bytes";
            return false;
        }
    }
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool LoadMaterialFile(const std::string& path, Material& material, std::string& error) {
    std::string text;
    if (!ReadTextFile(path, kMaxMaterialFileSize, text, error)) return false;
    std::string why;
    if (!ParseMaterial(text, material, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

bool LoadImageFile(const std::string& path, PreviewImage& image, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = "no such image: " + path;
        return false;
    }
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPreviewSide || size.height() > kMaxPreviewSide)) {
        error = path + " is larger than " + std::to_string(kMaxPreviewSide) + " pixels a side";
        return false;
    }
    QImage read = reader.read();
    if (read.isNull()) {
        error = "cannot read the image " + path + ": " + reader.errorString().toStdString();
        return false;
    }
    const QImage argb = read.convertToFormat(QImage::Format_ARGB32);
    image.width = argb.width();
    image.height = argb.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                    argb.constScanLine(y), static_cast<std::size_t>(image.width) * 4);
    return true;
}

bool SavePngFile(const std::string& folder, const std::string& relative,
                 const PreviewImage& image, std::string& error) {
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y),
                    image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                    static_cast<std::size_t>(image.width) * 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG")) {
        error = "cannot encode the preview image";
        return false;
    }
    return shared::WriteInsideFolder(folder, relative,
                                     std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     error);
}

} // namespace corvane
