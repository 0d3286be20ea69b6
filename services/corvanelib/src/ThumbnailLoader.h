// Reads material names and thumbnails on a worker thread, newest request first.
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
    ItemKind kind = ItemKind::Material;
    QString path;
    bool wantImage = true; // false: only the name
};

struct ThumbnailResult {
    uint64_t serial = 0;
    QString path;
    bool hasImage = false;
    QImage image; // scaled to fit the thumbnail size; null when there is none
    QString name;      // the material's name; empty when it could not be read
    QString search;    // the texts the search looks through, folded
    QString readError; // why the file could not be read
    QString imageError;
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
    // Images first, newest first; name-only requests when no image is wanted.
    void Request(ThumbnailRequest request);
    void RequestNames(std::vector<ThumbnailRequest> requests);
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
    std::deque<ThumbnailRequest> names_;  // front = next
    int size_ = kDefaultThumbnailSize;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace corvane
