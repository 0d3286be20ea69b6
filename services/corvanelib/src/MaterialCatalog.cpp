/*
 * Reads a folder's materials for the palette on one worker thread started by the constructor. Run
 * takes jobs from a queue guarded by mutex_. ReadAll empties the queue and bumps epoch_, so a full
 * read already under way stops at its next Dropped check; Reread only appends a job. A full read
 * first checks each request against the folder's index (Check), posts those results, and then
 * reads the other files in posted batches (ReadFiles); ReadSome rereads single files. When the
 * queue runs empty, and at shutdown, SaveIfChanged rebuilds the index from the last full read plus
 * the rereads of that folder recorded in since_.
 */
#include "MaterialCatalog.h"

#include "Library.h"
#include "SearchMatcher.h"
#include "WorkerPost.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace corvane {

namespace {
// Results read from files travel in batches of at most this many, or this often.
constexpr std::size_t kBatch = 256;
// A batch is posted once it holds kBatch results or 50 ms have passed since the last post,
// whichever comes first; the time is checked only after each file is read.
constexpr auto kBatchTime = std::chrono::milliseconds(50);
// Folders with at least this many materials are checked against their index by two threads.
constexpr std::size_t kSplitCheck = 2048;
// ... and at least this many to be read from their files, by two threads.
constexpr std::size_t kSplitRead = 256;

// The name up to its last dot, e.g. "a.b.ext" gives "a.b"; a name with no dot comes back whole.
std::string_view StemOf(std::string_view file) {
    const auto dot = file.find_last_of('.');
    return dot == std::string_view::npos ? file : file.substr(0, dot);
}
} // namespace

// thread_ is the last member, so it is built last and Run starts only after the mutex, the queue
// and deliver_ exist.
MaterialCatalog::MaterialCatalog(QObject* context, Deliver deliver)
    : context_(context), deliver_(std::move(deliver)), thread_([this] { Run(); }) {}

MaterialCatalog::~MaterialCatalog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // The epoch bump makes a running ReadFiles return at its next Dropped check; the worker
        // then sees stop_, saves, and returns, which join waits for.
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
        // Queued jobs, Rereads of the old folder among them, are discarded; the epoch bump drops a
        // full read already running.
        jobs_.clear();
        ++epoch_;
        jobs_.push_back(Job{true, folder, std::move(requests), std::move(index)});
    }
    wake_.notify_one();
}

void MaterialCatalog::Reread(const std::string& folder, CatalogRequests requests) {
    // An empty reread queues no job and wakes nothing.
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
    // A negative stamp size skips the load; the entry then keeps that stamp and an error.
    if (stamp.size >= 0 && LoadMaterialFile(path, material, error))
        return CatalogEntry::Make(stamp, true, material.name, MaterialSearchText(stem, material), {});
    // With no reason from the load, or no load at all, the error names the path.
    if (error.empty()) error = "no such file: " + path;
    // A failed file still gets a search text from its stem.
    return CatalogEntry::Make(stamp, false, {}, FoldForSearch(stem), error);
}

void MaterialCatalog::Post(CatalogResults results) {
    PostBatch(context_, deliver_, std::move(results));
}

// True once a ReadAll or the destructor has moved the epoch past the one this job was taken under.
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
            // Before sleeping on an empty queue the index is saved, outside the lock so ReadAll
            // and Reread are not held up by the write.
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
            // The epoch is read under the same lock as the job, so any later ReadAll counts as a
            // drop for it.
            epoch = epoch_;
        }
        if (job.all) ReadEverything(job, epoch);
        else ReadSome(job);
    }
}

// With no folder handle (dir < 0) or no index, every request goes to unread. A known file counts
// as unchanged only when its stamp now equals the index's. Each call moves file names only out of
// its own range [from, to), so two threads can share requests. The position stored for a hit is
// near less one after Find.
MaterialCatalog::Checked MaterialCatalog::Check(int dir, const CatalogIndex* index,
                                                CatalogRequests& requests, std::size_t from,
                                                std::size_t to) {
    Checked checked;
    checked.results.reserve(to - from);
    checked.positions.reserve(to - from);
    std::size_t near = 0;
    for (std::size_t i = from; i < to; ++i) {
        CatalogRequest& request = requests[i];
        CatalogEntry entry;
        if (dir < 0 || !index || !index->Find(request.file, entry, &near) ||
            StampAt(dir, request.file.c_str()) != entry.stamp) {
            checked.unread.push_back(i);
            continue;
        }
        checked.positions.push_back(static_cast<uint32_t>(near - 1));
        checked.results.push_back(CatalogResult{request.serial, request.hint,
                                                std::move(request.file), std::move(entry)});
    }
    return checked;
}

void MaterialCatalog::ReadEverything(Job& job, uint64_t epoch) {
    folder_ = job.folder;
    indexPath_ = IndexPathFor(folder_);
    // Rereads recorded for an earlier full read no longer apply.
    since_.clear();

    // Files the index knows unchanged, all at once; a big folder's halves side by side.
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::size_t count = job.requests.size();
    const std::size_t half = count >= kSplitCheck ? count / 2 : count;
    std::future<Checked> second;
    // From 2048 requests on, the upper half is checked on a second thread: 5000 requests give [0,
    // 2500) here and [2500, 5000) there.
    if (half < count)
        second = std::async(std::launch::async, [&] { return Check(dir, job.index.get(), job.requests, half, count); });
    Checked checked = Check(dir, job.index.get(), job.requests, 0, half);
    std::size_t known = checked.results.size();
    // The lower half's results are posted before the other half is awaited.
    Post(std::move(checked.results));
    std::vector<std::size_t> unread = std::move(checked.unread);
    indexed_ = job.index;
    // Positions stay in request order: the lower half's, then the upper half's appended below.
    inIndex_ = std::move(checked.positions);
    if (second.valid()) {
        Checked rest = second.get();
        known += rest.results.size();
        Post(std::move(rest.results));
        unread.insert(unread.end(), rest.unread.begin(), rest.unread.end());
        inIndex_.insert(inIndex_.end(), rest.positions.begin(), rest.positions.end());
    }
    if (dir >= 0) close(dir);
    // Entries of files gone or changed make the index out of date.
    changed_ = !unread.empty() || !job.index || known != job.index->Size();
    // indexed_ still holds the index, for SaveIfChanged to read entries by position.
    job.index.reset();
    // The rest from their files, a big folder's halves side by side.
    const std::size_t split = unread.size() >= kSplitRead ? unread.size() / 2 : unread.size();
    std::future<CatalogResults> secondRead;
    if (split < unread.size())
        secondRead = std::async(std::launch::async, [&] { return ReadFiles(job, epoch, unread, split, unread.size()); });
    base_ = ReadFiles(job, epoch, unread, 0, split);
    if (secondRead.valid()) {
        CatalogResults rest = secondRead.get();
        base_.insert(base_.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    }
}

// Each entry goes both into results, posted per batch, and, with serial 0 and hint -1, into read,
// which becomes base_. When the epoch moves it returns what it has read so far at once.
CatalogResults MaterialCatalog::ReadFiles(Job& job, uint64_t epoch,
                                          const std::vector<std::size_t>& unread,
                                          std::size_t from, std::size_t to) {
    CatalogResults read, results;
    read.reserve(to - from);
    auto sent = std::chrono::steady_clock::now();
    for (std::size_t k = from; k < to; ++k) {
        if (Dropped(epoch)) return read;
        CatalogRequest& request = job.requests[unread[k]];
        CatalogEntry entry = ReadFile(job.folder, request.file);
        // The file name is copied here before the next line moves it.
        read.push_back(CatalogResult{0, -1, request.file, entry});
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
    return read;
}

// Only rereads of the folder last read whole are recorded in since_, where they override index and
// base_ entries of the same name at save; other folders' results are only posted.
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
    // Nothing is saved before a full read has set the folder and the index path. changed_ is
    // cleared first, so a failed save is tried again only after something else changes.
    if (!changed_ || folder_.empty() || indexPath_.empty()) return;
    changed_ = false;
    CatalogEntries entries;
    entries.reserve(inIndex_.size() + base_.size() + since_.size());
    // fromIndex holds the entries copied from the index; entries points into it, base_ and since_,
    // so none may change before SaveIndex returns.
    std::vector<CatalogEntry> fromIndex(inIndex_.size());
    for (std::size_t i = 0; i < inIndex_.size(); ++i) {
        const std::string_view file = indexed_->At(inIndex_[i], fromIndex[i]);
        if (!since_.contains(std::string(file))) entries.emplace_back(file, &fromIndex[i]);
    }
    for (const CatalogResult& known : base_)
        if (!since_.contains(known.file)) entries.emplace_back(known.file, &known.entry);
    // A reread entry with a negative stamp size, a file gone, is left out.
    for (const auto& [file, entry] : since_)
        if (entry.stamp.size >= 0) entries.emplace_back(file, &entry);
    std::string error;
    // A failed save is only reported on stderr.
    if (!SaveIndex(indexPath_, folder_, entries, error))
        std::fprintf(stderr, "CorvaneLib: palette: the index of %s was not saved: %s\n",
                     folder_.c_str(), error.c_str());
}

} // namespace corvane
