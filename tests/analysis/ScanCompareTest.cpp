#include "analysis/ScanCompare.h"
#include "analysis/ScanImport.h"

#include "TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

SImportedScan Import(const std::string& root) {
    return ImportTestScan(root);
}

// Every file takes the sizes of its name's line; folders give no "dsize", so
// each counts one cluster of its own. 41471 is the mode of a symbolic link.
const std::string kThen = R"([{"name":"/srv"},
 {"name":"grown","asize":1000,"dsize":4096},
 {"name":"shrunk","asize":5000,"dsize":8192},
 {"name":"same","asize":700,"dsize":4096},
 {"name":"sparse","asize":100,"dsize":4096},
 {"name":"gone file","asize":999,"dsize":4096},
 [{"name":"gone folder"},{"name":"x","asize":20,"dsize":4096}],
 [{"name":"old name"},{"name":"x","asize":30,"dsize":4096}],
 {"name":"kind","asize":50,"dsize":4096},
 {"name":"lnk","asize":10,"dsize":0},
 [{"name":"sub"},
  {"name":"inner","asize":100,"dsize":4096},
  {"name":"only then","asize":5,"dsize":4096}]
])";

const std::string kNow = R"([{"name":"/srv"},
 {"name":"grown","asize":3000,"dsize":8192},
 {"name":"shrunk","asize":2000,"dsize":4096},
 {"name":"same","asize":700,"dsize":4096},
 {"name":"sparse","asize":200000,"dsize":4096},
 {"name":"new file","asize":1234,"dsize":4096},
 [{"name":"new folder"},{"name":"x","asize":10,"dsize":4096}],
 [{"name":"new name"},{"name":"x","asize":30,"dsize":4096}],
 [{"name":"kind"},{"name":"x","asize":60,"dsize":4096}],
 {"name":"lnk","asize":10,"dsize":0,"mode":41471},
 [{"name":"sub"},
  {"name":"inner","asize":400,"dsize":8192},
  {"name":"only now","asize":7,"dsize":4096},
  [{"name":"fresh"},{"name":"y","asize":3,"dsize":4096}]]
])";

struct SExpected {
    const char* name;
    EChangeKind kind;
    const char* change; // exact bytes
    const char* text;
    bool kindChanged;
};

// Every row of the root folder, by name.
std::map<std::string, SExpected> ByName(const std::vector<SExpected>& rows) {
    std::map<std::string, SExpected> map;
    for (const SExpected& row : rows)
        map.emplace(row.name, row);
    return map;
}

void ExpectRows(const SListing& listing, const SListingChanges& changes,
                const std::vector<SExpected>& table) {
    ASSERT_EQ(changes.rows.size(), listing.rows.size());
    const std::map<std::string, SExpected> expected = ByName(table);
    EXPECT_EQ(listing.rows.size(), expected.size());
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const std::string name(listing.Name(listing.rows[i]));
        const auto found = expected.find(name);
        if (found == expected.end()) {
            ADD_FAILURE() << "unexpected row " << name;
            continue;
        }
        const SRowChange& row = changes.rows[i];
        EXPECT_EQ(ChangeKindName(row.kind), std::string(ChangeKindName(found->second.kind))) << name;
        EXPECT_EQ(ChangeDecimal(row.change), found->second.change) << name;
        EXPECT_EQ(RowChangeText(row), found->second.text) << name;
        EXPECT_EQ(row.kindChanged, found->second.kindChanged) << name;
    }
}

struct SGoneExpected {
    const char* name;
    ETreeKind kind;
    const char* size;
    const char* text;
};

void ExpectGone(const SListingChanges& changes, const std::vector<SGoneExpected>& table) {
    ASSERT_EQ(changes.gone.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(changes.gone[i].name, table[i].name) << i;
        EXPECT_EQ(changes.gone[i].kind, table[i].kind) << i;
        EXPECT_EQ(ToDecimal(changes.gone[i].size), table[i].size) << i;
        EXPECT_EQ(GoneChangeText(changes.gone[i]), table[i].text) << i;
    }
}

class ScanCompareTest : public ::testing::Test {
  protected:
    SImportedScan m_then = Import(kThen);
    SImportedScan m_now = Import(kNow);

    // The listing of a folder of the newer scan and its changes.
    std::pair<SListing, SListingChanges> Compare(const std::string& relative, ESizeMeasure measure) {
        const std::optional<std::uint32_t> folder = m_now.tree->FindFolder(relative);
        EXPECT_TRUE(folder.has_value()) << relative;
        SListing listing = ImportedListing(m_now, folder.value_or(0), measure);
        SListingChanges changes = CompareListing(listing, *m_then.tree);
        return {std::move(listing), std::move(changes)};
    }

    // The change of the listed folder's total is what the older scan's own
    // listing of it gives, whatever the measure.
    void ExpectTotal(const SListing& listing, const SListingChanges& changes, const std::string& relative) {
        const SListing then = ImportedListing(m_then, *m_then.tree->FindFolder(relative), listing.measure);
        EXPECT_EQ(ToDecimal(changes.totalBefore), ToDecimal(then.total));
        EXPECT_EQ(changes.total, Difference(listing.total, then.total));
    }
};

// A folder of one file of length L counts L plus three clusters (the file's,
// "." and ".."); a folder's own blocks are one cluster.
TEST_F(ScanCompareTest, RootByListingRule) {
    const auto [listing, changes] = Compare("", ESizeMeasure::Listing);
    ExpectRows(listing, changes,
               {
                   {"grown", EChangeKind::Grown, "2000", "+2k", false},
                   {"shrunk", EChangeKind::Shrunk, "-3000", "-3k", false},
                   {"same", EChangeKind::Same, "0", "=", false},
                   {"sparse", EChangeKind::Grown, "199900", "+199k", false},
                   {"new file", EChangeKind::New, "1234", "new", false},
                   {"new folder", EChangeKind::New, "12298", "new", false},
                   {"new name", EChangeKind::New, "12318", "new", false},
                   {"kind", EChangeKind::Grown, "12298", "+12k was file", true},
                   {"lnk", EChangeKind::Same, "0", "= was file", true},
                   // inner 100 -> 400, "only then" 5 gone, "only now" 7 new and
                   // "fresh" (3 and three clusters) new with its cluster.
                   {"sub", EChangeKind::Grown, "16689", "+16k", false},
               });
    ExpectGone(changes, {
                            {"old name", ETreeKind::Folder, "12318", "gone -12k"},
                            {"gone folder", ETreeKind::Folder, "12308", "gone -12k"},
                            {"gone file", ETreeKind::File, "999", "gone -999"},
                        });
    EXPECT_TRUE(changes.folderFound);
    ExpectTotal(listing, changes, "");
}

TEST_F(ScanCompareTest, RootByAllocatedBlocks) {
    const auto [listing, changes] = Compare("", ESizeMeasure::Allocated);
    ExpectRows(listing, changes,
               {
                   {"grown", EChangeKind::Grown, "4096", "+4k", false},
                   {"shrunk", EChangeKind::Shrunk, "-4096", "-4k", false},
                   {"same", EChangeKind::Same, "0", "=", false},
                   // Longer, but no more blocks.
                   {"sparse", EChangeKind::Same, "0", "=", false},
                   {"new file", EChangeKind::New, "4096", "new", false},
                   {"new folder", EChangeKind::New, "8192", "new", false},
                   {"new name", EChangeKind::New, "8192", "new", false},
                   {"kind", EChangeKind::Grown, "4096", "+4k was file", true},
                   {"lnk", EChangeKind::Same, "0", "= was file", true},
                   {"sub", EChangeKind::Grown, "12288", "+12k", false},
               });
    ExpectGone(changes, {
                            {"gone folder", ETreeKind::Folder, "8192", "gone -8k"},
                            {"old name", ETreeKind::Folder, "8192", "gone -8k"},
                            {"gone file", ETreeKind::File, "4096", "gone -4k"},
                        });
    ExpectTotal(listing, changes, "");
}

// A sub-folder's listing is matched with the folder of the same path in
// the older scan, not with the older root.
TEST_F(ScanCompareTest, SubFolderMatchesByItsPath) {
    for (const ESizeMeasure measure : {ESizeMeasure::Listing, ESizeMeasure::Allocated}) {
        const bool listingRule = measure == ESizeMeasure::Listing;
        const auto [listing, changes] = Compare("sub", measure);
        ExpectRows(listing, changes,
                   {
                       {"inner", EChangeKind::Grown, listingRule ? "300" : "4096",
                        listingRule ? "+300" : "+4k", false},
                       {"only now", EChangeKind::New, listingRule ? "7" : "4096", "new", false},
                       {"fresh", EChangeKind::New, listingRule ? "12291" : "8192", "new", false},
                   });
        ExpectGone(changes, {{"only then", ETreeKind::File, listingRule ? "5" : "4096",
                              listingRule ? "gone -5" : "gone -4k"}});
        EXPECT_TRUE(changes.folderFound);
        ExpectTotal(listing, changes, "sub");
    }
}

// A folder the older scan does not have: every row is new, nothing is gone,
// and the whole total is the change.
TEST_F(ScanCompareTest, FolderMissingThenMakesEveryRowNew) {
    for (const std::string relative : {"sub/fresh", "new folder"}) {
        const auto [listing, changes] = Compare(relative, ESizeMeasure::Listing);
        EXPECT_FALSE(changes.folderFound);
        ASSERT_EQ(changes.rows.size(), 1u);
        EXPECT_EQ(changes.rows[0].kind, EChangeKind::New);
        EXPECT_EQ(changes.rows[0].change, (SByteChange{listing.rows[0].size, false}));
        EXPECT_TRUE(changes.gone.empty());
        EXPECT_EQ(changes.total, (SByteChange{listing.total, false}));
    }
}

// The path given outright wins over the listing's own: a listing of the
// newer "sub" compared with the older root finds "only then" missing and
// every root entry gone.
TEST_F(ScanCompareTest, RelativePathGivenOutright) {
    const auto [listing, ignored] = Compare("sub", ESizeMeasure::Listing);
    const SListingChanges changes = CompareListing(listing, "", *m_then.tree);
    EXPECT_TRUE(changes.folderFound);
    EXPECT_EQ(changes.gone.size(), 10u); // every entry of the older root
    for (const SRowChange& row : changes.rows)
        EXPECT_EQ(row.kind, EChangeKind::New);
}

TEST(ScanChangeTextTest, SignsAndLimits) {
    const TByteCount max = ~TByteCount{0};
    struct SCase {
        TByteCount now;
        TByteCount then;
        const char* decimal;
        const char* text;
    } cases[] = {
        {0, 0, "0", "="},
        {5, 0, "5", "+5"},
        {0, 5, "-5", "-5"},
        {1'200'000, 0, "1200000", "+1200k"},
        {0, 300'000, "-300000", "-300k"},
        {max, 0, "340282366920938463463374607431768211455", "+340282366920938463463374607431.8G"},
        {0, max, "-340282366920938463463374607431768211455", "-340282366920938463463374607431.8G"},
        {max, max - 1, "1", "+1"},
    };
    for (const SCase& c : cases) {
        const SByteChange change = Difference(c.now, c.then);
        EXPECT_EQ(ChangeDecimal(change), c.decimal);
        EXPECT_EQ(FormatChange(change), c.text);
    }
}

} // namespace
