// Hands a batch of results made on a worker thread to a function on the thread of a context
// object. Queued to the context: Qt drops it when the context is destroyed first.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace corvane {

template <typename Batch>
void PostBatch(QObject* context, const std::function<void(Batch)>& deliver, Batch batch) {
    if (batch.empty()) return;
    QMetaObject::invokeMethod(
        context, [deliver, batch = std::move(batch)]() mutable { deliver(std::move(batch)); },
        Qt::QueuedConnection);
}

} // namespace corvane
