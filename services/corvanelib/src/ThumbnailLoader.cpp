/*
 * Loads thumbnails on one worker thread started by the constructor. Request queues under the mutex
 * and wakes the thread; Run takes the newest request, loads it with the lock released, and posts
 * its result alone through PostBatch to the context's thread. The destructor sets stop_ and joins,
 * so queued requests are dropped.
 */
#include "ThumbnailLoader.h"

#include "Library.h"
#include "WorkerPost.h"


namespace corvane {

namespace {
// Requests for items that scrolled away long ago are dropped beyond this many.
constexpr std::size_t kMaxQueuedImages = 512;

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
        // The worker takes from the back, so the oldest request, at the front, is the one dropped
        // once there are more than 512.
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
    // A texture is read directly; for a material, its file is loaded to find the preview path that
    // Library::PreviewPath gives.
    if (request.kind == ItemKind::Texture) {
        result.image = ReadScaledImage(request.path, size, result.error);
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
    result.image = ReadScaledImage(QString::fromStdString(library.PreviewPath()), size, result.error);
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
            // The predicate covers spurious wakeups; stop_ is checked first, so the destructor
            // wins even when requests are waiting.
            wake_.wait(lock, [this] { return stop_ || !images_.empty(); });
            if (stop_) return;
            request = std::move(images_.back());
            images_.pop_back();
            // The size is read under the lock, so a SetSize call applies from the next request on.
            size = size_;
        }
        std::vector<ThumbnailResult> one;
        one.push_back(Load(request, size));
        Post(std::move(one));
    }
}

} // namespace corvane
