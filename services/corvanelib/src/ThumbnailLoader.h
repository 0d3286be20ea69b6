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

struct ThumbnailRequest {
    uint64_t generation = 0;
    int index = 0; // the item in its list
    ItemKind kind = ItemKind::Material;
    QString path;
    bool wantImage = true; // false: only the name
};

struct ThumbnailResult {
    uint64_t generation = 0;
    int index = 0;
    bool hasImage = false;
    QImage image; // scaled to fit the thumbnail size; null when there is none
    QString name; // the material's name; empty when it could not be read
    QString error;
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
    // Drops what is queued (results already made may still arrive; check the generation).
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
    int size_ = 64;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace corvane
