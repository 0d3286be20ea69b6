#include "MaterialCatalog.h"

#include "Library.h"
#include "SearchMatcher.h"
#include "WorkerPost.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace corvane {

namespace {
// Results read from files travel in batches of at most this many, or this often.
constexpr std::size_t kBatch = 256;
constexpr auto kBatchTime = std::chrono::milliseconds(50);

std::string FileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.mid(slash + 1).toStdString();
}
} // namespace

MaterialCatalog::MaterialCatalog(QObject* context, Deliver deliver)
    : context_(context), deliver_(std::move(deliver)), thread_([this] { Run(); }) {}

MaterialCatalog::~MaterialCatalog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        ++epoch_;
    }
    wake_.notify_all();
    thread_.join();
}

void MaterialCatalog::ReadAll(const QString& folder, std::vector<CatalogRequest> requests) {
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
        ++epoch_;
        jobs_.push_back(Job{true, folder, std::move(requests)});
    }
    wake_.notify_one();
}

void MaterialCatalog::Reread(std::vector<CatalogRequest> requests) {
    if (requests.empty()) return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{false, QString(), std::move(requests)});
    }
    wake_.notify_one();
}

CatalogEntry MaterialCatalog::ReadFile(const QString& path) {
    CatalogEntry entry;
    const std::string file = path.toStdString();
    entry.stamp = StampOf(file); // before reading: a change while reading shows next time
    const QString stem = QFileInfo(path).completeBaseName();
    Material material;
    std::string error;
    if (entry.stamp.size >= 0 && LoadMaterialFile(file, material, error)) {
        entry.readable = true;
        entry.name = QString::fromStdString(material.name);
        entry.search = MaterialSearchText(stem, material);
    } else {
        entry.error = QString::fromStdString(error.empty() ? "no such file: " + file : error);
        entry.search = FoldForSearch(stem);
    }
    return entry;
}

void MaterialCatalog::Post(std::vector<CatalogResult> results) {
    PostBatch(context_, deliver_, std::move(results));
}

bool MaterialCatalog::Dropped(uint64_t epoch) {
    std::lock_guard lock(mutex_);
    return epoch != epoch_;
}

void MaterialCatalog::Run() {
    for (;;) {
        Job job;
        uint64_t epoch;
        {
            std::unique_lock lock(mutex_);
            if (jobs_.empty() && !stop_) {
                lock.unlock();
                SaveIfChanged(); // idle: the index catches up
                lock.lock();
            }
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) {
                // What was read so far is sound entry by entry: the next palette starts
                // from it.
                lock.unlock();
                SaveIfChanged();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            epoch = epoch_;
        }
        if (job.all) ReadEverything(job, epoch);
        else ReadSome(job);
    }
}

void MaterialCatalog::ReadEverything(Job& job, uint64_t epoch) {
    folder_ = AbsolutePath(job.folder.toStdString());
    indexPath_ = IndexPathFor(folder_);
    CatalogEntries index;
    LoadIndex(indexPath_, folder_, index);
    known_.clear();
    known_.reserve(job.requests.size());

    // Files the index knows unchanged, all at once.
    std::vector<CatalogResult> results;
    std::vector<std::size_t> unread;
    for (std::size_t i = 0; i < job.requests.size(); ++i) {
        const CatalogRequest& request = job.requests[i];
        std::string file = FileNameOf(request.path);
        const FileStamp stamp = StampOf(request.path.toStdString());
        const auto hit = index.find(file);
        if (hit == index.end() || stamp.size < 0 || hit->second.stamp != stamp) {
            unread.push_back(i);
            continue;
        }
        results.push_back(CatalogResult{request.serial, request.path, hit->second});
        known_.emplace(std::move(file), std::move(hit->second));
    }
    // Entries of files gone or changed make the index out of date.
    changed_ = !unread.empty() || known_.size() != index.size();
    index.clear();
    Post(std::move(results));
    results.clear();

    // The rest from their files.
    auto sent = std::chrono::steady_clock::now();
    for (const std::size_t i : unread) {
        if (Dropped(epoch)) return;
        const CatalogRequest& request = job.requests[i];
        CatalogEntry entry = ReadFile(request.path);
        known_[FileNameOf(request.path)] = entry;
        results.push_back(CatalogResult{request.serial, request.path, std::move(entry)});
        const auto now = std::chrono::steady_clock::now();
        if (results.size() >= kBatch || now - sent >= kBatchTime) {
            Post(std::move(results));
            results.clear();
            sent = now;
        }
    }
    Post(std::move(results));
}

void MaterialCatalog::ReadSome(Job& job) {
    std::vector<CatalogResult> results;
    for (const CatalogRequest& request : job.requests) {
        CatalogEntry entry = ReadFile(request.path);
        const std::string file = FileNameOf(request.path);
        if (entry.stamp.size < 0) known_.erase(file);
        else known_[file] = entry;
        results.push_back(CatalogResult{request.serial, request.path, std::move(entry)});
    }
    changed_ = true;
    Post(std::move(results));
}

void MaterialCatalog::SaveIfChanged() {
    if (!changed_ || folder_.empty() || indexPath_.empty()) return;
    changed_ = false;
    std::string error;
    if (!SaveIndex(indexPath_, folder_, known_, error))
        std::fprintf(stderr, "CorvaneLib: palette: the index of %s was not saved: %s\n",
                     folder_.c_str(), error.c_str());
}

} // namespace corvane
