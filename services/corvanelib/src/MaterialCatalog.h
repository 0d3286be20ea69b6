// Reads the names and search texts of a folder's materials on a worker thread: at once
// from the folder's index for files that have not changed since, from the files for the
// rest; then writes the index anew.
#pragma once

#include "CatalogIndex.h"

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

struct CatalogRequest {
    uint64_t serial = 0; // the item's, given back with the result
    QString path;
};

struct CatalogResult {
    uint64_t serial = 0;
    QString path;
    CatalogEntry entry;
};

class MaterialCatalog {
public:
    // Results arrive on context's thread in batches; none arrive once the catalog is gone.
    using Deliver = std::function<void(std::vector<CatalogResult>)>;
    MaterialCatalog(QObject* context, Deliver deliver);
    ~MaterialCatalog();
    MaterialCatalog(const MaterialCatalog&) = delete;
    MaterialCatalog& operator=(const MaterialCatalog&) = delete;

    // Every material of folder (absolute); work queued before is dropped.
    void ReadAll(const QString& folder, std::vector<CatalogRequest> requests);
    // Files added or changed since; a file that is gone is forgotten.
    void Reread(std::vector<CatalogRequest> requests);

    // What a material file gives the palette, read now.
    static CatalogEntry ReadFile(const QString& path);

private:
    struct Job {
        bool all = false;
        QString folder;
        std::vector<CatalogRequest> requests;
    };

    void Run();
    void ReadEverything(Job& job, uint64_t epoch);
    void ReadSome(Job& job);
    void Post(std::vector<CatalogResult> results);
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
    CatalogEntries known_; // by file name
    bool changed_ = false; // known_ differs from the index file

    std::thread thread_;
};

} // namespace corvane
