#include "MaterialCatalog.h"

#include "Library.h"
#include "SearchMatcher.h"
#include "WorkerPost.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {
// Results read from files travel in batches of at most this many, or this often.
constexpr std::size_t kBatch = 256;
constexpr auto kBatchTime = std::chrono::milliseconds(50);

std::string_view StemOf(std::string_view file) {
    const auto dot = file.find_last_of('.');
    return dot == std::string_view::npos ? file : file.substr(0, dot);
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

std::string MaterialCatalog::IndexFolder(const QString& folder) {
    return AbsolutePath(folder.toStdString());
}

void MaterialCatalog::ReadAll(const std::string& folder, CatalogRequests requests,
                              std::shared_ptr<const CatalogIndex> index) {
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
        ++epoch_;
        jobs_.push_back(Job{true, folder, std::move(requests), std::move(index)});
    }
    wake_.notify_one();
}

void MaterialCatalog::Reread(const std::string& folder, CatalogRequests requests) {
    if (requests.empty()) return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{false, folder, std::move(requests), nullptr});
    }
    wake_.notify_one();
}

CatalogEntry MaterialCatalog::ReadFile(const std::string& folder, const std::string& file) {
    const std::string path = folder + '/' + file;
    const FileStamp stamp = StampOf(path); // before reading: a change while reading shows next time
    const std::string_view stem = StemOf(file);
    Material material;
    std::string error;
    if (stamp.size >= 0 && LoadMaterialFile(path, material, error))
        return CatalogEntry::Make(stamp, true, material.name, MaterialSearchText(stem, material), {});
    if (error.empty()) error = "no such file: " + path;
    return CatalogEntry::Make(stamp, false, {}, FoldForSearch(stem), error);
}

void MaterialCatalog::Post(CatalogResults results) {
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
    folder_ = job.folder;
    indexPath_ = IndexPathFor(folder_);
    base_.clear();
    since_.clear();

    // Files the index knows unchanged, all at once.
    CatalogResults results;
    results.reserve(job.requests.size());
    std::vector<std::size_t> unread;
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t near = 0;
    for (std::size_t i = 0; i < job.requests.size(); ++i) {
        CatalogRequest& request = job.requests[i];
        CatalogEntry entry;
        if (dir < 0 || !job.index || !job.index->Find(request.file, entry, &near) ||
            StampAt(dir, request.file.c_str()) != entry.stamp) {
            unread.push_back(i);
            continue;
        }
        results.push_back(CatalogResult{request.serial, request.hint, std::move(request.file),
                                        std::move(entry)});
    }
    if (dir >= 0) close(dir);
    // Entries of files gone or changed make the index out of date.
    changed_ = !unread.empty() || !job.index || results.size() != job.index->Size();
    base_.reserve(job.requests.size());
    base_ = results;
    Post(std::move(results));
    results = CatalogResults();
    job.index.reset();

    // The rest from their files.
    auto sent = std::chrono::steady_clock::now();
    for (const std::size_t i : unread) {
        if (Dropped(epoch)) return;
        CatalogRequest& request = job.requests[i];
        CatalogEntry entry = ReadFile(folder_, request.file);
        base_.push_back(CatalogResult{0, -1, request.file, entry});
        results.push_back(CatalogResult{request.serial, request.hint, std::move(request.file),
                                        std::move(entry)});
        const auto now = std::chrono::steady_clock::now();
        if (results.size() >= kBatch || now - sent >= kBatchTime) {
            Post(std::move(results));
            results = CatalogResults();
            sent = now;
        }
    }
    Post(std::move(results));
}

void MaterialCatalog::ReadSome(Job& job) {
    CatalogResults results;
    const bool indexed = job.folder == folder_;
    for (CatalogRequest& request : job.requests) {
        CatalogEntry entry = ReadFile(job.folder, request.file);
        if (indexed) since_[request.file] = entry;
        results.push_back(CatalogResult{request.serial, request.hint, std::move(request.file),
                                        std::move(entry)});
    }
    changed_ = changed_ || indexed;
    Post(std::move(results));
}

void MaterialCatalog::SaveIfChanged() {
    if (!changed_ || folder_.empty() || indexPath_.empty()) return;
    changed_ = false;
    CatalogEntries entries;
    entries.reserve(base_.size() + since_.size());
    for (const CatalogResult& known : base_)
        if (!since_.contains(known.file)) entries.emplace_back(known.file, &known.entry);
    for (const auto& [file, entry] : since_)
        if (entry.stamp.size >= 0) entries.emplace_back(file, &entry);
    std::string error;
    if (!SaveIndex(indexPath_, folder_, entries, error))
        std::fprintf(stderr, "CorvaneLib: palette: the index of %s was not saved: %s\n",
                     folder_.c_str(), error.c_str());
}

} // namespace corvane
