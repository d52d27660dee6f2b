#include "analysis/ListingRefresh.h"
#include "analysis/Errors.h"
#include "analysis/MemoryListControl.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"

#include "GermanLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Hands out a canned listing and remembers what it was asked.
class CFakeWalker : public IFolderWalker {
  public:
    SFolderListing m_listing;
    std::vector<std::string> m_paths;
    std::vector<std::int32_t> m_clusterSizes;

    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override {
        ADD_FAILURE() << "a refresh sizes folders through ListFolder";
        return 0;
    }

    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        m_paths.push_back(path);
        m_clusterSizes.push_back(control.clusterSize);
        return m_listing;
    }
};

// Answers each query with the next of its canned answers (the last one
// repeats), counting the calls.
class CFakeDisk : public IDiskQuery {
  public:
    std::vector<std::optional<SDiskSpace>> m_answers;
    mutable std::vector<std::string> m_paths;

    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override {
        m_paths.push_back(path);
        if (m_answers.empty())
            return std::nullopt;
        return m_answers[std::min(m_paths.size(), m_answers.size()) - 1];
    }
};

// Every receiver of the refresh, writing what it gets into one log so that
// the order of events can be checked.
class CRecorder : public IPathBar, public IMessagePane, public IMessageBox, public IRefreshShell {
  public:
    std::vector<std::string> m_log;
    std::vector<std::string> m_paths;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_boxes;

    void SetCurrentPath(const std::string& path) override {
        m_paths.push_back(path);
        m_log.push_back("path " + path);
    }
    void SetMessageText(const std::string& text) override {
        m_messages.push_back(text);
        m_log.push_back("message");
    }
    void ShowMessage(const std::string& text) override {
        m_boxes.push_back(text);
        m_log.push_back("box");
    }
    void BeginWaitCursor() override { m_log.push_back("begin wait"); }
    void EndWaitCursor() override { m_log.push_back("end wait"); }
    void ActivateList() override { m_log.push_back("activate"); }

    int Count(const std::string& event) const {
        return static_cast<int>(std::count(m_log.begin(), m_log.end(), event));
    }
    std::ptrdiff_t Position(const std::string& event) const {
        return std::find(m_log.begin(), m_log.end(), event) - m_log.begin();
    }
};

struct SFakeEntry {
    std::string name;
    bool isFolder = false;
    TByteCount size = 0;
    std::int64_t modified = 0;
    bool hasModified = true;
    bool complete = true;
    std::uint64_t unreadable = 0;
};

SFakeEntry File(std::string name, TByteCount length, std::int64_t modified = 0) {
    return SFakeEntry{std::move(name), false, length, modified};
}

SFakeEntry Folder(std::string name, TByteCount total, std::int64_t modified = 0) {
    return SFakeEntry{std::move(name), true, total, modified};
}

SFolderListing MakeListing(const std::vector<SFakeEntry>& fakes) {
    SFolderListing listing;
    listing.listed = true;
    for (const SFakeEntry& fake : fakes) {
        SFolderEntry& entry = listing.Add(fake.name);
        entry.isFolder = fake.isFolder;
        entry.size = fake.size;
        entry.modified = fake.modified;
        entry.hasModified = fake.hasModified;
        entry.complete = fake.complete;
        entry.unreadable = fake.unreadable;
    }
    return listing;
}

SDiskSpace Home() {
    return SDiskSpace{4096, 12345679872, "/home"};
}

class ListingRefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        m_walker.m_listing.listed = true;
    }

    SListing Run() {
        const SRefreshServices services{m_walker, m_disk, {}, nullptr};
        const SRefreshTargets targets{m_list, m_recorder, m_recorder, m_recorder, &m_recorder};
        return Rescan(m_path, m_clusterSize, services, targets);
    }

    std::vector<std::string> Column(int subItem) const {
        std::vector<std::string> texts;
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            texts.push_back(m_list.GetItemText(row, subItem));
        return texts;
    }

    CFakeWalker m_walker;
    CFakeDisk m_disk;
    CRecorder m_recorder;
    CMemoryListControl m_list;
    std::string m_path = "/home/ann/";
    std::int32_t m_clusterSize = kDefaultClusterSize;
};

TEST_F(ListingRefreshTest, ListsEntriesLargestFirstWithSummary) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 100, 1141722301), Folder("B", 8192, 0)});

    const SListing result = Run();

    EXPECT_EQ(m_clusterSize, 4096);
    EXPECT_EQ(m_walker.m_clusterSizes, (std::vector<std::int32_t>{4096}));
    EXPECT_EQ(m_walker.m_paths, (std::vector<std::string>{"/home/ann/"}));

    EXPECT_EQ(Column(0), (std::vector<std::string>{"B", "a"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"d", ""}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"8k", "100"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"01/Jan/1970 00:00:00", "07/Mar/2006 09:05:01"}));
    EXPECT_EQ(m_list.GetItemData(0), 819);
    EXPECT_EQ(m_list.GetItemData(1), 10);

    EXPECT_EQ(result.count, 2u);
    EXPECT_EQ(result.total, 16484);
    EXPECT_TRUE(result.listed);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.leftOut, 0u);
    EXPECT_EQ(result.summary, "16k in 2 files / 12.3G free on drive /home  [cluster size=4096]");
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.Name(result.rows[0]), "B"); // the value holds the list's order
    EXPECT_EQ(result.rows[0].key, 819u);
    EXPECT_EQ(result.path, "/home/ann/");
    EXPECT_EQ(result.clusterSize, 4096);
    EXPECT_FALSE(result.clusterSizeFellBack);

    EXPECT_EQ(m_list.GetNextSelected(-1), 0);
    EXPECT_EQ(m_list.GetNextSelected(0), -1);
    EXPECT_EQ(m_list.VisibleRow(), 0);
    const auto rows = m_list.TakeRows();
    EXPECT_TRUE(rows[0].focused);

    EXPECT_EQ(m_recorder.m_paths, (std::vector<std::string>{"/home/ann/"}));
    EXPECT_EQ(m_recorder.m_messages, (std::vector<std::string>{result.summary}));
    EXPECT_TRUE(m_recorder.m_boxes.empty());
}

// The busy cursor goes before the summary is shown, and the list gets the
// focus last.
TEST_F(ListingRefreshTest, ShellEventsComeInOrder) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 1)});
    Run();

    const auto& r = m_recorder;
    EXPECT_EQ(r.Count("begin wait"), 1);
    EXPECT_EQ(r.Count("end wait"), 1);
    EXPECT_EQ(r.Count("activate"), 1);
    EXPECT_EQ(r.Position("begin wait"), 0);
    EXPECT_LT(r.Position("end wait"), r.Position("message"));
    EXPECT_LT(r.Position("message"), r.Position("activate"));
    EXPECT_EQ(r.m_log.back(), "activate");
}

TEST_F(ListingRefreshTest, RunsWithoutAShell) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 1)});
    const SRefreshServices services{m_walker, m_disk, {}, nullptr};
    const SRefreshTargets targets{m_list, m_recorder, m_recorder, m_recorder, nullptr};
    const SListing result = Rescan(m_path, m_clusterSize, services, targets);
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(m_recorder.Count("begin wait"), 0);
    EXPECT_EQ(m_recorder.Count("activate"), 0);
    EXPECT_EQ(m_list.GetNextSelected(-1), 0);
}

TEST_F(ListingRefreshTest, EmptyFolderGivesNoRowsAndNoSelection) {
    m_disk.m_answers = {Home()};
    const SListing result = Run();

    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.GetNextSelected(-1), -1);
    EXPECT_EQ(m_list.VisibleRow(), -1);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.total, 0);
    EXPECT_TRUE(result.listed);
    EXPECT_EQ(result.summary.rfind("0 in 0 files", 0), 0u) << result.summary;
}

TEST_F(ListingRefreshTest, PreviousRowsAreReplaced) {
    m_disk.m_answers = {Home()};
    m_list.InsertItem(0, "old", 1);
    m_list.InsertItem(0, "zzz", 2);
    m_list.SortItems(CompareSizeKeys, 0);
    m_walker.m_listing = MakeListing({File("new", 5)});
    Run();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"new"}));
}

TEST_F(ListingRefreshTest, PathGetsItsTrailingSeparator) {
    m_disk.m_answers = {Home()};
    m_path = "/data/dir";
    Run();
    EXPECT_EQ(m_path, "/data/dir/");
    EXPECT_EQ(m_recorder.m_paths, (std::vector<std::string>{"/data/dir/"}));
    EXPECT_EQ(m_walker.m_paths, (std::vector<std::string>{"/data/dir/"}));
    ASSERT_FALSE(m_disk.m_paths.empty());
    EXPECT_EQ(m_disk.m_paths.front(), "/data/dir/");
}

TEST_F(ListingRefreshTest, UnqueryableDiskFallsBackToTheDefaultClusterSize) {
    m_clusterSize = 4096; // from an earlier refresh; it must not survive
    m_walker.m_listing = SFolderListing{};
    m_walker.m_listing.error = EACCES;

    const SListing result = Run();

    EXPECT_EQ(m_recorder.m_boxes, (std::vector<std::string>{"unable to get true cluster size"}));
    EXPECT_EQ(m_clusterSize, 1024);
    EXPECT_EQ(m_walker.m_clusterSizes, (std::vector<std::int32_t>{1024}));
    EXPECT_FALSE(result.listed);
    EXPECT_EQ(result.error, EACCES);
    EXPECT_EQ(result.summary, "0 in 0 files / Unavailable");
    EXPECT_EQ(m_recorder.m_messages, (std::vector<std::string>{"0 in 0 files / Unavailable"}));
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

// The summary asks the disk afresh; when it answers the second time, the
// fallback cluster size is what the sizes were counted with.
TEST_F(ListingRefreshTest, SummaryShowsTheFallbackClusterSize) {
    m_disk.m_answers = {std::nullopt, Home()};
    m_walker.m_listing = MakeListing({File("a", 100)});

    const SListing result = Run();

    EXPECT_EQ(m_recorder.m_boxes.size(), 1u);
    EXPECT_EQ(result.total, 100 + 1024);
    EXPECT_EQ(result.summary, "1k in 1 files / 12.3G free on drive /home  [cluster size=1024]");
}

TEST_F(ListingRefreshTest, EmptyPathThrowsAndLeavesStateAlone) {
    m_disk.m_answers = {Home()};
    m_list.InsertItem(0, "stale", 1);
    m_path = "";
    m_clusterSize = 4096;

    EXPECT_THROW(Run(), CInvalidArgException);

    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_path, "");
    EXPECT_EQ(m_clusterSize, 4096);
    EXPECT_TRUE(m_recorder.m_paths.empty());
    EXPECT_TRUE(m_recorder.m_messages.empty());
    EXPECT_TRUE(m_recorder.m_boxes.empty());
    EXPECT_TRUE(m_walker.m_paths.empty());
    EXPECT_EQ(m_recorder.Count("begin wait"), 1);
    EXPECT_EQ(m_recorder.Count("end wait"), 1);
}

TEST_F(ListingRefreshTest, EqualKeysKeepNameOrder) {
    m_disk.m_answers = {Home()};
    // Given in reverse so that only the name order can put "x" first.
    m_walker.m_listing = MakeListing({File("y", 1009), File("big", 5000), File("x", 1001)});
    Run();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"big", "x", "y"}));
    EXPECT_EQ(m_list.GetItemData(1), 100);
    EXPECT_EQ(m_list.GetItemData(2), 100);
}

TEST_F(ListingRefreshTest, HugeEntriesSortFirst) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing =
        MakeListing({File("small", 21474836479), Folder("huge", 30000000000), File("tiny", 1)});
    Run();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"huge", "small", "tiny"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"30.0G", "21.5G", "1"}));
}

// A stopped walk shows what it knows for sure: the files whose status was
// read and the folders whose walk had ended; a folder cut short, and a file
// the stop came before, are left out and counted.
TEST_F(ListingRefreshTest, StoppedWalkShowsOnlyCompleteRows) {
    m_disk.m_answers = {Home()};
    SFakeEntry cut = Folder("cut", 50000);
    cut.complete = false;
    SFakeEntry unread = File("unread", 0);
    unread.complete = false;
    m_walker.m_listing = MakeListing({File("a", 100), cut, unread, Folder("b", 4096)});
    m_walker.m_listing.cancelled = true;

    const SListing result = Run();

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.leftOut, 2u);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(result.count, 2u);
    EXPECT_EQ(result.total, 100 + 4096 + 4096 + 4096);
    EXPECT_EQ(result.summary.rfind("12k in 2 files", 0), 0u) << result.summary;
}

// A walk that could not go on at all has no sums to show.
TEST_F(ListingRefreshTest, WalkErrorListsNothing) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 100), Folder("b", 4096)});
    m_walker.m_listing.walkError = EMFILE;

    const SListing result = Run();

    EXPECT_FALSE(result.listed);
    EXPECT_EQ(result.error, EMFILE);
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(result.summary.rfind("0 in 0 files", 0), 0u) << result.summary;
}

// An entry whose status could not be read has no time to show; its
// unreadable count adds to the listing's.
TEST_F(ListingRefreshTest, UnknownTimeShowsNoTimeAndUnreadableIsSummed) {
    m_disk.m_answers = {Home()};
    SFakeEntry gone = File("gone", 0);
    gone.hasModified = false;
    gone.unreadable = 1;
    SFakeEntry deep = Folder("deep", 70000, 1141722301);
    deep.unreadable = 3;
    m_walker.m_listing = MakeListing({gone, deep});

    const SListing result = Run();

    EXPECT_EQ(Column(0), (std::vector<std::string>{"deep", "gone"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"07/Mar/2006 09:05:01", ""}));
    EXPECT_EQ(result.unreadable, 4u);
    EXPECT_EQ(result.rows[0].unreadable, 3u);
}

// Rows of one key stand in ascending byte order of their names, bytes read
// as unsigned: "Z" before "a" before names that begin with a byte from 0x80.
TEST_F(ListingRefreshTest, EqualKeysStandInByteOrderOfNames) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("\xC3\xA9", 5), File("a", 5), File("\xC3\xA8", 5),
                                      File("big", 500), File("Z", 5), File("\x7F", 5), File("\xFF", 5)});

    const SListing result = Run();

    const std::vector<std::string> expected = {"big", "Z", "a", "\x7F", "\xC3\xA8", "\xC3\xA9", "\xFF"};
    EXPECT_EQ(Column(0), expected);
    std::vector<std::string> inValue;
    for (const SFolderEntry& row : result.rows)
        inValue.emplace_back(result.Name(row));
    EXPECT_EQ(inValue, expected);
}

// The computation alone: no receiver is touched, and the value carries the
// rows in list order with their keys.
TEST_F(ListingRefreshTest, ComputeListingGivesTheValueAlone) {
    m_disk.m_answers = {std::nullopt};
    m_walker.m_listing = MakeListing({File("x", 1001), Folder("huge", ~TByteCount{0} / 4), File("y", 1009)});
    std::atomic<std::uint64_t> counted{0};
    const SRefreshServices services{m_walker, m_disk, {}, nullptr, &counted};

    const SListing listing = ComputeListing("/data", services);

    EXPECT_TRUE(m_recorder.m_log.empty());
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(listing.path, "/data/");
    EXPECT_TRUE(listing.clusterSizeFellBack);
    EXPECT_EQ(listing.clusterSize, kDefaultClusterSize);
    ASSERT_EQ(listing.rows.size(), 3u);
    EXPECT_EQ(listing.Name(listing.rows[0]), "huge");
    EXPECT_EQ(listing.rows[0].key, UINT32_MAX);
    EXPECT_EQ(listing.Name(listing.rows[1]), "x");
    EXPECT_EQ(listing.rows[1].key, 100u);
    EXPECT_EQ(listing.Name(listing.rows[2]), "y");
    EXPECT_EQ(listing.total, ~TByteCount{0} / 4 + 1001 + 1009 + 3 * 1024);
    EXPECT_EQ(listing.summary, FormatSize(listing.total) + " in 3 files / Unavailable");
    EXPECT_THROW(ComputeListing("", services), CInvalidArgException);
}

TEST(TimeTextTest, ModifiedTimeFormat) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1141722301, "07/Mar/2006 09:05:01"},   {0, "01/Jan/1970 00:00:00"},
        {-86400, "31/Dec/1969 00:00:00"},       {-1, "31/Dec/1969 23:59:59"},
        {951782400, "29/Feb/2000 00:00:00"},    {1700000000, "14/Nov/2023 22:13:20"},
        {253402300799, "31/Dec/9999 23:59:59"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatModifiedTime(seconds), text) << seconds;
}

TEST(TimeTextTest, ModifiedTimeFollowsTheTimeZone) {
    setenv("TZ", "JST-9", 1);
    tzset();
    const std::string text = FormatModifiedTime(1141722301);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(text, "07/Mar/2006 18:05:01");
}

TEST(TimeTextTest, ModifiedTimeIgnoresTheLocale) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string german = GermanLocale();
    if (german.empty() || std::setlocale(LC_TIME, german.c_str()) == nullptr)
        GTEST_SKIP() << "no German locale can be loaded";
    const std::string text = FormatModifiedTime(1141722301);
    const std::string december = FormatModifiedTime(1135987200);
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(text, "07/Mar/2006 09:05:01");
    EXPECT_EQ(december, "31/Dec/2005 00:00:00");
}

// The mount point in the summary is shown the way names are: one readable
// line whatever bytes it holds, in the status bar and on paper alike.
TEST(SummaryLineTest, TheMountPointIsEscapedLikeNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home", "/home"},
        {"/media/usb stick", "/media/usb stick"},
        {"/mnt/line\nbreak", "/mnt/line\\nbreak"},
        {"/mnt/caf\xe9", "/mnt/caf\\xE9"},
        {"/mnt/back\\slash", "/mnt/back\\\\slash"},
    };
    for (const auto& [mountPoint, shown] : cases) {
        CFakeDisk disk;
        disk.m_answers = {SDiskSpace{4096, 12345679872, mountPoint}};
        EXPECT_EQ(FormatSummary(16484, 2, "/x/", 4096, disk),
                  "16k in 2 files / 12.3G free on drive " + shown + "  [cluster size=4096]");
    }
}

} // namespace

namespace {

// The display alone, from a value: every receiver in the order a refresh has
// always used, the message box about the cluster size first.
TEST(ShowListingTest, PutsAValueIntoTheReceiversInOrder) {
    CFakeWalker walker;
    walker.m_listing = MakeListing({File("a", 100), Folder("B", 8192)});
    CFakeDisk disk; // never answers: the cluster size falls back
    const SListing listing = ComputeListing("/x", SRefreshServices{walker, disk, {}, nullptr});

    CMemoryListControl list;
    list.InsertItem(0, "stale", 1);
    CRecorder recorder;
    ShowListing(std::make_shared<const SListing>(listing),
                SRefreshTargets{list, recorder, recorder, recorder, &recorder});

    EXPECT_EQ(recorder.m_log,
              (std::vector<std::string>{"box", "path /x/", "end wait", "message", "activate"}));
    EXPECT_EQ(recorder.m_boxes, (std::vector<std::string>{kClusterSizeFailure}));
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), "B");
    EXPECT_EQ(list.GetItemText(0, 1), "d");
    EXPECT_EQ(list.GetItemText(0, 2), "8k");
    EXPECT_EQ(list.GetItemData(0), 819);
    EXPECT_EQ(list.GetItemText(1, 0), "a");
    EXPECT_EQ(list.GetNextSelected(-1), 0);
    EXPECT_EQ(list.VisibleRow(), 0);
}

} // namespace
