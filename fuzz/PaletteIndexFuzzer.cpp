// The palette's index of a folder, as the cache folder may hold it: any bytes, sealed with
// their checksum so that the reading goes past it. An index that reads finds each of its
// entries by name, and written again from those entries it reads back the same.
#include "FuzzSupport.h"

#include "CatalogIndex.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string kFolder = "/library";

bool SameEntry(const corvane::CatalogEntry& a, const corvane::CatalogEntry& b) {
    return a.stamp == b.stamp && a.readable == b.readable && a.name == b.name &&
           a.search == b.search && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    corvane::SealIndex(bytes);
    const auto index = corvane::CatalogIndex::Parse(nullptr, bytes, kFolder);
    if (!index) return 0;

    corvane::CatalogEntries entries;
    std::vector<corvane::CatalogEntry> kept(index->Size());
    std::size_t near = 0;
    for (std::size_t i = 0; i < index->Size(); ++i) {
        const std::string_view file = index->At(i, kept[i]);
        corvane::CatalogEntry found;
        FUZZ_CHECK(index->Find(file, found), "an entry is found by its name", std::string(file));
        FUZZ_CHECK(SameEntry(found, kept[i]), "the entry found is the one listed", std::string(file));
        FUZZ_CHECK(index->Find(file, found, &near) && near == i + 1, "found in order at once");
        entries.emplace_back(file, &kept[i]);
    }
    corvane::CatalogEntry none;
    FUZZ_CHECK(!index->Find("", none) && !index->Find(std::string(5000, 'x'), none));

    const std::string again = corvane::SerializeIndex(kFolder, entries, std::numeric_limits<int64_t>::max());
    const auto reread = corvane::CatalogIndex::Parse(nullptr, again, kFolder);
    FUZZ_CHECK(reread && reread->Size() == index->Size(), "written again, the index reads back");
    for (std::size_t i = 0; i < reread->Size(); ++i) {
        corvane::CatalogEntry entry;
        FUZZ_CHECK(reread->At(i, entry) == index->At(i, none) && SameEntry(entry, kept[i]),
                   "written again, every entry reads back");
    }
    FUZZ_CHECK(!corvane::CatalogIndex::Parse(nullptr, again, kFolder + "/other"),
               "an index is for its own folder only");
    return 0;
}
