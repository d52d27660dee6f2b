#include "analysis/ScanImport.h"
#include "analysis/SizeText.h"
#include "analysis/TreeExport.h"

#include "TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

SImportedScan Import(const std::string& text) {
    CTextSource source(text);
    return ImportScan(source);
}

// One row as the list shows it: name, Attr, size, Modified ("" when none).
std::string Rows(const SListing& listing) {
    std::string text;
    for (const SFolderEntry& row : listing.rows)
        text += std::string(listing.Name(row)) + "|" + RowAttrText(row) + "|" + ToDecimal(row.size) + "|" +
                (row.hasModified ? std::to_string(row.modified) : "") + "\n";
    return text;
}

// ncdu -e of:  /srv: big (5000 bytes), sub/ (x: 10 bytes, l: a link),
// two names of one inode (h1 in the root, h2 in sub), and a mount point.
const char* const kNcdu =
    R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1700000000},
[{"name":"/srv","asize":4096,"dsize":4096,"dev":64,"ino":2,"mode":16877,"mtime":1699000000},
{"name":"big","asize":5000,"dsize":8192,"ino":11,"mode":33188,"mtime":1699000001},
[{"name":"sub","asize":4096,"dsize":4096,"ino":12,"mode":16877,"mtime":1699000002},
{"name":"x","asize":10,"dsize":4096,"ino":13,"mode":33188,"mtime":1699000003},
{"name":"l","asize":3,"ino":14,"mode":41471,"mtime":1699000004,"notreg":true},
{"name":"h2","asize":100,"dsize":4096,"ino":15,"hlnkc":true,"nlink":2,"mode":33188,"mtime":1699000005}],
{"name":"h1","asize":100,"dsize":4096,"ino":15,"hlnkc":true,"nlink":2,"mode":33188,"mtime":1699000005},
{"name":"mnt","excluded":"otherfs","mode":16877}]])";

TEST(ScanImportTest, ANcduScanListsAsAWalkWouldForBothMeasures) {
    const SImportedScan scan = Import(kNcdu);
    EXPECT_EQ(scan.path, "/srv");
    EXPECT_EQ(scan.progname, "ncdu");
    EXPECT_EQ(scan.clusterSize, kImportClusterSize);
    EXPECT_FALSE(scan.clusterSizeRecorded);

    // Listing rule: length plus a cluster an entry, a folder its entries'
    // plus its "." and "..": sub = 10 + 3 + 100 + 5 clusters.
    const SListing listing = ImportedListing(scan, 0, ESizeMeasure::Listing);
    EXPECT_EQ(Rows(listing), "sub|d|20593|1699000002\n"
                             "big||5000|1699000001\n"
                             "h1|h|100|1699000005\n"
                             "mnt|dm|0|\n");
    EXPECT_EQ(listing.path, "/srv/");
    EXPECT_TRUE(listing.listed);
    // Blocks: h1 and h2 (nlink 2) half of the inode's each, so the root,
    // holding both, counts it once; its folder's own 4096.
    const SListing allocated = ImportedListing(scan, 0, ESizeMeasure::Allocated);
    EXPECT_EQ(Rows(allocated), "sub|d|10240|1699000002\n"
                               "big||8192|1699000001\n"
                               "h1|h|2048|1699000005\n"
                               "mnt|dm|0|\n");
    EXPECT_EQ(allocated.total, 4096u + 8192 + 4096 + 4096 + 4096); // own, big, sub's own, x, the inode once

    const std::optional<std::uint32_t> sub = scan.tree->FindFolder("sub");
    ASSERT_TRUE(sub);
    const SListing inner = ImportedListing(scan, *sub, ESizeMeasure::Listing);
    EXPECT_EQ(inner.path, "/srv/sub/");
    EXPECT_EQ(Rows(inner), "h2|h|100|1699000005\n"
                           "x||10|1699000003\n"
                           "l|l|3|1699000004\n");
}

TEST(ScanImportTest, TheSummarySaysWhatWasImportedAndFromWhen) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const SImportedScan scan = Import(kNcdu);
    const SListing listing = ImportedListing(scan, 0, ESizeMeasure::Listing);
    EXPECT_EQ(listing.summary, FormatSize(listing.total) +
                                   " in 4 files / imported scan of /srv, 14/Nov/2023 22:13:20  "
                                   "[cluster size=4096 assumed]");

    const SImportedScan recorded =
        Import(R"([1,2,{"progname":"tavrin","cluster_size":512},[{"name":"/a\nb"},{"name":"f","asize":1}]])");
    EXPECT_TRUE(recorded.clusterSizeRecorded);
    EXPECT_EQ(recorded.clusterSize, 512);
    // 1 + 512 for f, as the walk on a disk of 512-byte clusters counted it.
    const SListing small = ImportedListing(recorded, 0, ESizeMeasure::Listing);
    EXPECT_EQ(small.total, 513u);
    EXPECT_EQ(small.summary,
              FormatSize(513) + " in 1 files / imported scan of /a\\nb (not dated)  [cluster size=512]");
}

struct SVariant {
    const char* what;
    const char* text;
    const char* rows;      // the root's rows, listing rule
    const char* allocated; // the root's rows, allocated measure
};

// The forms the writers of the format differ in.
const SVariant kVariants[] = {
    {"gdu 5: no folder sizes (one cluster taken), a link only notreg",
     R"([1,2,{"progname":"gdu","progver":"5.22"},[{"name":"/t","mtime":5},
        [{"name":"a","mtime":6},{"name":"f","asize":6,"dsize":4096,"mtime":7}],
        {"name":"ln","asize":2,"mtime":8,"notreg":true}]])",
     "a|d|12294|6\nln||2|8\n", "a|d|8192|6\nln||0|8\n"},
    {"older gdu: folder totals with items, less what the entries hold",
     R"([1,2,{"progname":"gdu","progver":"4.9"},[{"name":"/t","asize":8202,"dsize":12288,"items":2},
        [{"name":"a","asize":4102,"dsize":8192,"items":1},{"name":"f","asize":6,"dsize":4096}]]])",
     "a|d|12294|\n", "a|d|8192|\n"},
    {"ncdu 2: othfs and kernfs are mount points, pattern an empty folder",
     R"([1,2,{"progname":"ncdu","progver":"2.3"},[{"name":"/t","asize":4096,"dsize":4096},
        {"name":"m","excluded":"othfs"},{"name":"p","excluded":"kernfs"},
        {"name":"e","excluded":"pattern","mode":16877,"asize":4096,"dsize":4096}]])",
     "e|d|8192|\nm|dm|0|\np|dm|0|\n", "e|d|4096|\nm|dm|0|\np|dm|0|\n"},
    {"read errors: a folder not read to its end, one never opened (no dots), a file without status",
     R"([1,2,{"progname":"ncdu","progver":"1.18"},[{"name":"/t","asize":4096,"dsize":4096},
        [{"name":"d","asize":4096,"dsize":4096,"read_error":true},{"name":"got","asize":1}],
        [{"name":"u","asize":4096,"dsize":4096,"read_error":true}],
        {"name":"f","read_error":true}]])",
     "d|d|12289|\nf||0|\nu|d|0|\n", "d|d|4096|\nu|d|4096|\nf||0|\n"},
    {"hard links without ino: nothing to match them by, each name counts",
     R"([1,2,{},[{"name":"/t","asize":4096,"dsize":4096},
        {"name":"a","asize":1,"dsize":512,"hlnkc":true},{"name":"b","asize":1,"dsize":512,"hlnkc":true}]])",
     "a||1|\nb||1|\n", "a||512|\nb||512|\n"},
};

TEST(ScanImportTest, EachWritersFormGivesTheRowsItMeans) {
    for (const SVariant& variant : kVariants) {
        SCOPED_TRACE(variant.what);
        const SImportedScan scan = Import(variant.text);
        EXPECT_EQ(Rows(ImportedListing(scan, 0, ESizeMeasure::Listing)), variant.rows);
        EXPECT_EQ(Rows(ImportedListing(scan, 0, ESizeMeasure::Allocated)), variant.allocated);
    }
}

TEST(ScanImportTest, SizesAtTheLimitsAddUpWithoutWrappingRound) {
    const SImportedScan scan = Import(R"([1,2,{},[{"name":"/x","dsize":0},
        {"name":"big","asize":18446744073709551615,"dsize":18446744073709551615},
        {"name":"more","asize":18446744073709551615,"dsize":18446744073709551615}]])");
    const SListing listing = ImportedListing(scan, 0, ESizeMeasure::Listing);
    EXPECT_EQ(listing.total, TByteCount{UINT64_MAX} * 2 + 2 * 4096); // 128 bits: exact
    // Allocated bytes are 64-bit: they stop at the largest count.
    EXPECT_EQ(ImportedListing(scan, 0, ESizeMeasure::Allocated).total, TByteCount{UINT64_MAX});
}

TEST(ScanImportTest, UnreadPartsAreCountedAsAWalkCountsThem) {
    const SImportedScan scan = Import(kVariants[3].text);
    const SListing listing = ImportedListing(scan, 0, ESizeMeasure::Listing);
    EXPECT_EQ(listing.unreadable, 3u); // d not read to its end, u not opened, f without status
    const std::optional<std::uint32_t> d = scan.tree->FindFolder("d");
    ASSERT_TRUE(d);
    EXPECT_FALSE(ImportedListing(scan, *d, ESizeMeasure::Listing).listed);
}

// A folder on another device than the scan's root that is not a mount point
// (a subvolume) keeps its device, as a walk keeps it: in its own listing,
// in the row that shows it and in those of its entries (one of which is on
// another device again: a file bound there), also in the scan written again
// from the tree and read back, where a device is written only where it
// differs from the folder's (inodes are written only for hard links).
TEST(ScanImportTest, AFolderOnAnotherDeviceKeepsItsDeviceThroughARoundTrip) {
    const char* const text = R"([1,2,{"timestamp":1700000000},
[{"name":"/srv","asize":4096,"dsize":4096,"dev":64,"ino":2,"mtime":1699000000},
[{"name":"vol","asize":16,"dsize":0,"dev":77,"ino":256,"mtime":1699000001},
{"name":"f","asize":10,"dsize":4096,"ino":257,"mtime":1699000002},
{"name":"bound","asize":5,"dsize":4096,"dev":64,"ino":30,"mtime":1699000002},
{"name":"empty","asize":16,"dsize":0,"dev":78,"ino":256,"mtime":1699000003,"mode":16877}]]])";
    const SImportedScan first = Import(text);
    std::string written;
    ASSERT_TRUE(WriteTreeExport(*first.tree, 0, first.path, "9.9", [&](std::string_view piece) {
        written += piece;
        return true;
    }));
    EXPECT_EQ(written.find(R"("name":"f","asize":10,"dsize":4096,"dev")"), std::string::npos) << written;
    const SImportedScan again = Import(written);
    for (const SImportedScan* scan : {&first, &again}) {
        SCOPED_TRACE(scan == &first ? "as read" : "written and read again");
        const bool inodes = scan == &first;
        const auto identity = [&](std::uint64_t device, std::uint64_t inode) {
            return SEntryIdentity{device, inodes ? inode : 0};
        };
        const SListing root = ImportedListing(*scan, 0, ESizeMeasure::Listing);
        EXPECT_EQ(root.identity, identity(64, 2));
        ASSERT_EQ(root.rows.size(), 1u);
        EXPECT_EQ(root.Identity(root.rows[0]), identity(77, 256));

        const std::optional<std::uint32_t> vol = scan->tree->FindFolder("vol");
        ASSERT_TRUE(vol);
        const SListing inside = ImportedListing(*scan, *vol, ESizeMeasure::Listing);
        EXPECT_EQ(inside.identity, identity(77, 256));
        std::map<std::string, SEntryIdentity> identities;
        for (const SFolderEntry& row : inside.rows)
            identities.emplace(inside.Name(row), inside.Identity(row));
        const std::map<std::string, SEntryIdentity> expected = {
            {"bound", identity(64, 30)}, {"empty", identity(78, 256)}, {"f", identity(77, 257)}};
        EXPECT_EQ(identities, expected);
    }
}

// A hostile scan of more devices than a tree numbers (65,535 besides the
// root's) is still read, every folder in it; those past the limit take the
// root's device.
TEST(ScanImportTest, AScanOfMoreDevicesThanATreeNumbersIsStillRead) {
    constexpr std::uint64_t kFolders = 65'536;
    std::string text = R"([1,2,{},[{"name":"/r","dev":1})";
    for (std::uint64_t k = 0; k < kFolders; ++k)
        text += ",\n[{\"name\":\"d" + std::to_string(k) + "\",\"dev\":" + std::to_string(k + 2) + "}]";
    text += "]]";
    const SImportedScan scan = Import(text);
    ASSERT_TRUE(scan.tree);
    EXPECT_EQ(scan.tree->Entries(), kFolders);
    EXPECT_EQ(scan.tree->FolderDevice(*scan.tree->FindFolder("d0")), 2u);
    EXPECT_EQ(scan.tree->FolderDevice(*scan.tree->FindFolder("d65534")), 65'536u);
    EXPECT_EQ(scan.tree->FolderDevice(*scan.tree->FindFolder("d65535")), 1u);
}

// The extremes of "mtime", in a file with a timestamp and in one without
// (whose times then count from 1970).
TEST(ScanImportTest, TheExtremeTimesReadBackWithOrWithoutATimestamp) {
    for (const char* header : {R"({"timestamp":1700000000})", R"({"timestamp":-9223372036854775808})",
                               R"({"timestamp":9223372036854775807})", "{}"}) {
        SCOPED_TRACE(header);
        const SImportedScan scan =
            Import(std::string("[1,2,") + header + R"(,[{"name":"/t","mtime":-9223372036854775808},
                {"name":"min","asize":1,"mtime":-9223372036854775808},
                {"name":"max","asize":2,"mtime":9223372036854775807},
                [{"name":"d","mtime":9223372036854775807}]]])");
        EXPECT_EQ(Rows(ImportedListing(scan, 0, ESizeMeasure::Listing)), "d|d|8192|9223372036854775807\n"
                                                                         "max||2|9223372036854775807\n"
                                                                         "min||1|-9223372036854775808\n");
        EXPECT_EQ(scan.tree->Folder(0).modified, std::numeric_limits<std::int64_t>::min());
    }
}

TEST(ScanImportTest, ADeepScanIsReadWithoutRecursion) {
    constexpr int kDepth = 3000;
    std::string text = R"([1,0,{},[{"name":"/deep"})";
    for (int i = 0; i < kDepth; ++i)
        text += R"(,[{"name":"d"})";
    text += R"(,{"name":"f","asize":7})";
    text += std::string(kDepth + 1, ']') + "]";
    const SImportedScan scan = Import(text);
    ASSERT_EQ(scan.tree->FolderCount(), static_cast<std::uint32_t>(kDepth + 1));
    std::string path = "d";
    for (int i = 1; i < kDepth; ++i)
        path += "/d";
    const std::optional<std::uint32_t> last = scan.tree->FindFolder(path);
    ASSERT_TRUE(last);
    EXPECT_EQ(Rows(ImportedListing(scan, *last, ESizeMeasure::Listing)), "f||7|\n");
    EXPECT_EQ(scan.tree->Folder(0).items, static_cast<std::uint64_t>(kDepth + 1));
}

TEST(ScanImportTest, ADamagedScanGivesItsPositionAndNoTree) {
    try {
        Import("[1,2,{},[{\"name\":\"/t\"},\n{\"name\":\"f\",\"asize\":\"big\"}]]");
        FAIL() << "a string size was taken";
    } catch (const CNcduFormatError& error) {
        EXPECT_EQ(error.Line(), 2u);
        EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
    }
}

TEST(ScanImportTest, AStopEndsTheReading) {
    std::string text = R"([1,2,{},[{"name":"/t"})";
    for (int i = 0; i < 20000; ++i)
        text += R"(,{"name":"f)" + std::to_string(i) + R"(","asize":1})";
    text += "]]";
    CTextSource source(text);
    CStopSignal stop;
    stop.Request();
    EXPECT_THROW(ImportScan(source, &stop), CImportStopped);
}

// White space without end, as a small compressed file may expand to: no
// entry comes to look at the stop, so the reader looks between buffers. The
// stop is asked for once 16 MB were given; 64 MB more and the source ends.
class CEndlessSpace : public INcduSource {
  public:
    explicit CEndlessSpace(CStopSignal& stop) : m_stop(stop) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        if (m_stop.Requested() && m_after >= (std::size_t{64} << 20))
            return 0;
        std::size_t at = 0;
        if (m_given == 0) {
            const std::string head = R"([1,2,{},[{"name":"/r"})";
            at = std::min(size, head.size());
            head.copy(buffer, at);
        }
        std::memset(buffer + at, ' ', size - at);
        m_given += size;
        if (m_stop.Requested())
            m_after += size;
        else if (m_given >= (std::size_t{16} << 20))
            m_stop.Request();
        return size;
    }
    std::size_t m_after = 0; // bytes given once the stop was asked for

  private:
    CStopSignal& m_stop;
    std::size_t m_given = 0;
};

TEST(ScanImportTest, AStopIsSeenBetweenTwoBuffersOfWhiteSpace) {
    CStopSignal stop;
    CEndlessSpace source(stop);
    EXPECT_THROW(ImportScan(source, &stop), CImportStopped);
    EXPECT_EQ(source.m_after, 0u);
}

} // namespace
