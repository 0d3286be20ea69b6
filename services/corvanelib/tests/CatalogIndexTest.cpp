// The palette's index written and read back: every time of change a file may carry, and the
// cut-off that leaves out files changed too recently to be trusted.
#include "CatalogIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

using corvane::CatalogEntry;
using corvane::CatalogIndex;
using corvane::FileStamp;

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
const std::string kFolder = "/library";

std::shared_ptr<const CatalogIndex> RoundTrip(const CatalogEntry& entry, int64_t lastKept) {
    const corvane::CatalogEntries entries{{"a.cvmat", &entry}};
    auto bytes = std::make_shared<const std::string>(corvane::SerializeIndex(kFolder, entries, lastKept));
    return CatalogIndex::Parse(bytes, *bytes, kFolder); // the index keeps its bytes
}

TEST(CatalogIndex, EveryTimeOfChangeReadsBackWhenAllAreKept) {
    // The largest time came from a fuzzed index: it read, but written again it was left out.
    for (const int64_t changed : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0},
                                  int64_t{1700000000} * 1000000000, kLargest - 1, kLargest}) {
        SCOPED_TRACE(changed);
        const CatalogEntry entry = CatalogEntry::Make(FileStamp{12, changed}, true, "Gold", "gold", "");
        const auto index = RoundTrip(entry, kLargest);
        ASSERT_TRUE(index);
        ASSERT_EQ(index->Size(), 1u);
        CatalogEntry read;
        ASSERT_TRUE(index->Find("a.cvmat", read));
        EXPECT_EQ(read.stamp, entry.stamp);
        EXPECT_EQ(read.name, "Gold");
    }
}

TEST(CatalogIndex, FilesChangedAfterTheCutOffAreLeftOut) {
    const int64_t cut = int64_t{1700000000} * 1000000000;
    struct Case { int64_t changed; std::size_t kept; } cases[] = {
        {cut - 1, 1}, {cut, 1}, {cut + 1, 0}, {kLargest, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        const CatalogEntry entry = CatalogEntry::Make(FileStamp{12, c.changed}, true, "Gold", "", "");
        const auto index = RoundTrip(entry, cut);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->Size(), c.kept);
    }
}

} // namespace
