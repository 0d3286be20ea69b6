// Renders a material's preview through the renderer service on a thread of its own: the
// preview scene of the material tools (the material on a sphere under a key light, a fill
// light and the environment), the latest request winning. A request made while another
// waits replaces it; one made while a render runs is taken when that render ends, and the
// render's result then arrives too (its serial tells it apart).
#pragma once

#include "Library.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane {

// Side of the preview the details window shows, in pixels.
inline constexpr int kDetailsPreviewSize = 256;

struct PreviewJob {
    uint64_t serial = 0;
    Library library; // path and material; what the material is made of
    int size = kDetailsPreviewSize;
};

struct PreviewResult {
    uint64_t serial = 0;
    QImage image;    // null when no preview was made
    QString error;   // why not
    double renderMs = 0; // the time the renderer took, its scene built included
};

class PreviewWorker {
public:
    // Results arrive on context's thread; none arrive once the worker is gone.
    using Deliver = std::function<void(PreviewResult)>;
    PreviewWorker(QObject* context, Deliver deliver);
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    void Request(PreviewJob job);

    // Renders at once on the calling thread. scratch: a folder of the caller's own for the
    // renderer's image file.
    static PreviewResult Render(const PreviewJob& job, const std::string& scratch);

private:
    void Run();

    QObject* context_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PreviewJob> next_;
    bool stop_ = false;
    std::string scratch_; // a private folder for the renderer's image file; empty: none made
    std::thread thread_;
};

} // namespace corvane
