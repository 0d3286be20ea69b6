// Reads the names and search texts of a folder's materials on a worker thread: at once
// from the folder's index for files that have not changed since, from the files for the
// rest; then writes the index anew.
#pragma once

#include "CatalogIndex.h"
#include "LargeArrays.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvane {

struct CatalogRequest {
    uint64_t serial = 0; // the item's, given back with the result
    int hint = -1;       // where the item was when asked, given back too
    std::string file;    // the file's name in the folder
};

struct CatalogResult {
    uint64_t serial = 0;
    int hint = -1;
    std::string file;
    CatalogEntry entry;
};

using CatalogRequests = LargeVector<CatalogRequest>;
using CatalogResults = LargeVector<CatalogResult>;

class MaterialCatalog {
public:
    // Results arrive on context's thread in batches; none arrive once the catalog is gone.
    using Deliver = std::function<void(CatalogResults)>;
    MaterialCatalog(QObject* context, Deliver deliver);
    ~MaterialCatalog();
    MaterialCatalog(const MaterialCatalog&) = delete;
    MaterialCatalog& operator=(const MaterialCatalog&) = delete;

    // Every material of folder (absolute, as IndexFolder gives it), with the folder's index
    // as the caller found it (null for none); work queued before is dropped.
    void ReadAll(const std::string& folder, CatalogRequests requests,
                 std::shared_ptr<const CatalogIndex> index);
    // Files of the same folder added or changed since; a file that is gone is forgotten.
    void Reread(const std::string& folder, CatalogRequests requests);

    // The form of a folder's path that its index is kept under.
    static std::string IndexFolder(const QString& folder);
    // What a material file gives the palette, read now.
    static CatalogEntry ReadFile(const std::string& folder, const std::string& file);

private:
    struct Job {
        bool all = false;
        std::string folder;
        CatalogRequests requests;
        std::shared_ptr<const CatalogIndex> index;
    };

    // Requests [from, to) checked against the index: results for the files it knows
    // unchanged, with where in the index each is; the rest to be read.
    struct Checked {
        CatalogResults results;
        std::vector<uint32_t> positions;
        std::vector<std::size_t> unread;
    };
    static Checked Check(int dir, const CatalogIndex* index, CatalogRequests& requests,
                         std::size_t from, std::size_t to);

    void Run();
    void ReadEverything(Job& job, uint64_t epoch);
    // The files of requests unread[from, to), read and posted in batches; what was read.
    CatalogResults ReadFiles(Job& job, uint64_t epoch, const std::vector<std::size_t>& unread,
                             std::size_t from, std::size_t to);
    void ReadSome(Job& job);
    void Post(CatalogResults results);
    void SaveIfChanged();
    bool Dropped(uint64_t epoch);

    QObject* context_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    uint64_t epoch_ = 0; // counts ReadAll calls, so that a running one can stop early
    bool stop_ = false;

    // The worker's own.
    std::string folder_;
    std::string indexPath_;
    // What the index is to hold: from the last reading of the whole folder, the entries the
    // index had right (by their place in it) and those read from files; by file name those
    // read since (a stamp of size -1 for a file gone).
    std::shared_ptr<const CatalogIndex> indexed_;
    std::vector<uint32_t> inIndex_;
    CatalogResults base_;
    std::unordered_map<std::string, CatalogEntry> since_;
    bool changed_ = false; // these differ from the index file

    std::thread thread_;
};

} // namespace corvane
