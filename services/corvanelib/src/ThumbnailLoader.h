// Reads thumbnails on a worker thread, newest request first.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

enum class ItemKind { Material, Texture };

// Thumbnail sizes the palette accepts, in pixels.
inline constexpr int kMinThumbnailSize = 32;
inline constexpr int kMaxThumbnailSize = 256;
inline constexpr int kDefaultThumbnailSize = 64;

struct ThumbnailRequest {
    uint64_t serial = 0; // the item's, given back with the result
    int hint = -1;       // where the item was when asked, given back too
    ItemKind kind = ItemKind::Material;
    QString path;
};

struct ThumbnailResult {
    uint64_t serial = 0;
    int hint = -1;
    QString path;
    QImage image; // scaled to fit the thumbnail size; null when there is none
    QString error; // why there is none
};

class ThumbnailLoader {
public:
    // Results arrive on context's thread as batches; none arrive once the loader is gone.
    using Deliver = std::function<void(std::vector<ThumbnailResult>)>;
    ThumbnailLoader(QObject* context, Deliver deliver);
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    void SetSize(int pixels);
    // Newest first; requests that wait too long are dropped.
    void Request(ThumbnailRequest request);
    // Drops what is queued (results already made may still arrive; check the serial).
    void Clear();

    static ThumbnailResult Load(const ThumbnailRequest& request, int size);

private:
    void Run();
    void Post(std::vector<ThumbnailResult> results);

    QObject* context_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ThumbnailRequest> images_; // back = newest
    int size_ = kDefaultThumbnailSize;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace corvane
