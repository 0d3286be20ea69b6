#include "ThumbnailLoader.h"

#include "Library.h"
#include "WorkerPost.h"

#include <QBuffer>
#include <QImageReader>

namespace corvane {

namespace {
// Requests for items that scrolled away long ago are dropped beyond this many.
constexpr std::size_t kMaxQueuedImages = 512;

QImage ReadScaled(const QString& path, int size, QString& error) {
    QByteArray bytes;
    std::string why;
    if (!ReadImageBytes(path.toStdString(), bytes, why)) {
        error = QString::fromStdString(why);
        return {};
    }
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    QSize full = reader.size();
    if (full.isValid()) {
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
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

ThumbnailLoader::ThumbnailLoader(QObject* context, Deliver deliver)
    : context_(context), deliver_(std::move(deliver)), thread_([this] { Run(); }) {}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ThumbnailLoader::SetSize(int pixels) {
    std::lock_guard lock(mutex_);
    size_ = pixels;
}

void ThumbnailLoader::Request(ThumbnailRequest request) {
    {
        std::lock_guard lock(mutex_);
        images_.push_back(std::move(request));
        if (images_.size() > kMaxQueuedImages) images_.pop_front();
    }
    wake_.notify_one();
}

void ThumbnailLoader::Clear() {
    std::lock_guard lock(mutex_);
    images_.clear();
}

ThumbnailResult ThumbnailLoader::Load(const ThumbnailRequest& request, int size) {
    ThumbnailResult result;
    result.serial = request.serial;
    result.hint = request.hint;
    result.path = request.path;
    if (request.kind == ItemKind::Texture) {
        result.image = ReadScaled(request.path, size, result.error);
        return result;
    }
    Library library;
    library.path = request.path.toStdString();
    std::string error;
    if (!LoadMaterialFile(library.path, library.material, error)) {
        result.error = QString::fromStdString(error);
        return result;
    }
    if (library.material.preview.empty()) {
        result.error = "no preview image";
        return result;
    }
    result.image = ReadScaled(QString::fromStdString(library.PreviewPath()), size, result.error);
    return result;
}

void ThumbnailLoader::Post(std::vector<ThumbnailResult> results) {
    PostBatch(context_, deliver_, std::move(results));
}

void ThumbnailLoader::Run() {
    for (;;) {
        ThumbnailRequest request;
        int size;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !images_.empty(); });
            if (stop_) return;
            request = std::move(images_.back());
            images_.pop_back();
            size = size_;
        }
        std::vector<ThumbnailResult> one;
        one.push_back(Load(request, size));
        Post(std::move(one));
    }
}

} // namespace corvane
