/*
 * Tests the folder listing refresh. ComputeListing turns a walker's listing and disk queries into
 * sorted rows, sums and a summary line, and ShowListing pushes such a value into the list, path
 * bar, message pane, message box and optional shell. Fake walker and disk objects hand back canned
 * answers and record the paths and cluster sizes they were asked with. A recorder and a recording
 * list write into one shared log, so the order of display calls can be compared as a list of
 * strings. Time output is pinned by setting TZ, and the summary's mount-point escaping is checked
 * through FormatSummary directly.
 */
#include "analysis/ListingRefresh.h"
#include "analysis/Errors.h"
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
#include <memory>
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

    // Reaching this fails the test, so a refresh that sized folders by a separate call, instead of
    // taking sizes from ListFolder, would be caught.
    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override {
        ADD_FAILURE() << "a refresh sizes folders through ListFolder";
        return 0;
    }

    // Each call records the path and the cluster size from the control. This lets tests check
    // which fallback size reached the walker, then returns a copy of the canned listing.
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
    // Mutable because QueryDisk is const yet must record each path it is asked about.
    mutable std::vector<std::string> m_paths;

    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override {
        m_paths.push_back(path);
        if (m_answers.empty())
            return std::nullopt;
        // The path is pushed first, so the n-th call returns answer n-1, clamped to the last one.
        // With {nullopt, Home()} the first call gets nullopt and every later call gets Home(). An
        // empty answer list means every query fails.
        return m_answers[std::min(m_paths.size(), m_answers.size()) - 1];
    }
};

// Every receiver of the refresh besides the list, writing what it gets into
// one log so that the order of events can be checked.
class CRecorder : public IPathBar, public IMessagePane, public IMessageBox, public IRefreshShell {
  public:
    // Shared event log; CRecordingList appends to this same vector, so list calls interleave with
    // the other receivers' calls in true order.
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
    // Returns the log's size when the event never happened, so a missing event compares as later
    // than any present one.
    std::ptrdiff_t Position(const std::string& event) const {
        return std::find(m_log.begin(), m_log.end(), event) - m_log.begin();
    }
};

// The list side of the window as ShowListing drives it, writing its calls
// into the same log as the other receivers.
class CRecordingList : public IListControl {
  public:
    explicit CRecordingList(std::vector<std::string>& log) : m_log(log) {}

    // Holds the very shared listing passed to SetRows, so a test can compare pointers with the one
    // given to ShowListing.
    std::shared_ptr<const SListing> m_pShown;

    void DeleteAllItems() override {
        m_pShown.reset();
        m_log.push_back("list empty");
    }
    void SetRows(const std::shared_ptr<const SListing>& listing) override {
        m_pShown = listing;
        m_log.push_back("list rows " + std::to_string(listing->rows.size()));
    }
    void EnsureVisible(int row) override { m_log.push_back("list visible " + std::to_string(row)); }
    void SelectAndFocus(int row) override { m_log.push_back("list select " + std::to_string(row)); }
    int GetNextSelected(int) const override { return -1; }
    std::string GetItemText(int, int) const override { return {}; }
    // Reports zero rows before SetRows or after DeleteAllItems, when nothing is shown.
    int GetItemCount() const override { return m_pShown ? static_cast<int>(m_pShown->rows.size()) : 0; }

  private:
    // A reference into the recorder's log: the recorder must outlive this list.
    std::vector<std::string>& m_log;
};

struct SFakeEntry {
    std::string name;
    bool isFolder = false;
    TByteCount size = 0;
    std::int64_t modified = 0;
    // Entries default to having a readable time and a complete size, so only the tests about those
    // cases need to set them.
    bool hasModified = true;
    bool complete = true;
    std::uint64_t unreadable = 0;
};

SFakeEntry File(std::string name, TByteCount length, std::int64_t modified = 0) {
    // Aggregate initialisation fills the first four fields in order; the rest keep their defaults.
    return SFakeEntry{std::move(name), false, length, modified};
}

SFakeEntry Folder(std::string name, TByteCount total, std::int64_t modified = 0) {
    return SFakeEntry{std::move(name), true, total, modified};
}

SFolderListing MakeListing(const std::vector<SFakeEntry>& fakes) {
    SFolderListing listing;
    // Marked listed so that the canned listing counts as a successful read of the folder.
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
    // Cluster size 4096 with a free count that the summaries below expect to show as "12.3G",
    // mounted at "/home".
    return SDiskSpace{4096, 12345679872, "/home"};
}

// The listing's rows as (name, Attr, Size, Modified) texts, in its order.
std::vector<std::vector<std::string>> Texts(const SListing& listing) {
    std::vector<std::vector<std::string>> texts;
    for (const SFolderEntry& row : listing.rows)
        texts.push_back({std::string(listing.Name(row)), row.isFolder ? "d" : "", FormatSize(row.size),
                         RowModifiedText(row)});
    return texts;
}

std::vector<std::string> Names(const SListing& listing) {
    std::vector<std::string> names;
    for (const SFolderEntry& row : listing.rows)
        names.emplace_back(listing.Name(row));
    return names;
}

class ComputeListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // UTC makes every formatted modification time independent of the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // A walker that was never given entries still reports an empty folder that was listed, as
        // EmptyFolderGivesNoRows relies on.
        m_walker.m_listing.listed = true;
    }

    SListing Run(const std::string& path = "/home/ann/") {
        // No progress callback is passed here; the fourth service is null.
        return ComputeListing(path, SRefreshServices{m_walker, m_disk, {}, nullptr});
    }

    CFakeWalker m_walker;
    CFakeDisk m_disk;
};

TEST_F(ComputeListingTest, ListsEntriesLargestFirstWithSummary) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 100, 1141722301), Folder("B", 8192, 0)});

    const SListing result = Run();

    EXPECT_EQ(m_walker.m_clusterSizes, (std::vector<std::int32_t>{4096}));
    EXPECT_EQ(m_walker.m_paths, (std::vector<std::string>{"/home/ann/"}));

    EXPECT_EQ(Texts(result), (std::vector<std::vector<std::string>>{
                                 {"B", "d", "8k", "01/Jan/1970 00:00:00"},
                                 {"a", "", "100", "07/Mar/2006 09:05:01"},
                             }));
    ASSERT_EQ(result.rows.size(), 2u);
    // Row keys come from the sizes, 819 for 8192 and 10 for 100; the larger key goes first.
    EXPECT_EQ(result.rows[0].key, 819u);
    EXPECT_EQ(result.rows[1].key, 10u);

    EXPECT_EQ(result.count, 2u);
    // Each row adds one cluster on top of its size: 100 + 8192 + 2 * 4096 = 16484, which the
    // summary shows as "16k".
    EXPECT_EQ(result.total, 16484);
    EXPECT_TRUE(result.listed);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.incomplete, 0u);
    EXPECT_EQ(result.summary, "16k in 2 files / 12.3G free on drive /home  [cluster size=4096]");
    EXPECT_EQ(result.path, "/home/ann/");
    EXPECT_EQ(result.clusterSize, 4096);
    EXPECT_FALSE(result.clusterSizeFellBack);
}

TEST_F(ComputeListingTest, EmptyFolderGivesNoRows) {
    m_disk.m_answers = {Home()};
    const SListing result = Run();

    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.total, 0);
    EXPECT_TRUE(result.listed);
    EXPECT_EQ(result.summary.rfind("0 in 0 files", 0), 0u) << result.summary;
}

TEST_F(ComputeListingTest, PathGetsItsTrailingSeparator) {
    m_disk.m_answers = {Home()};
    const SListing result = Run("/data/dir");
    EXPECT_EQ(result.path, "/data/dir/");
    EXPECT_EQ(m_walker.m_paths, (std::vector<std::string>{"/data/dir/"}));
    ASSERT_FALSE(m_disk.m_paths.empty());
    EXPECT_EQ(m_disk.m_paths.front(), "/data/dir/");
}

TEST_F(ComputeListingTest, EmptyPathThrowsBeforeAnythingIsAsked) {
    // The throw comes before any query: neither the walker nor the disk records a path.
    EXPECT_THROW(Run(""), CInvalidArgException);
    EXPECT_TRUE(m_walker.m_paths.empty());
    EXPECT_TRUE(m_disk.m_paths.empty());
}

TEST_F(ComputeListingTest, UnqueryableDiskFallsBackToTheDefaultClusterSize) {
    m_walker.m_listing = SFolderListing{};
    // No disk answers are set, so the cluster query fails and the listing itself fails with
    // EACCES.
    m_walker.m_listing.error = EACCES;

    const SListing result = Run();

    EXPECT_TRUE(result.clusterSizeFellBack);
    // The fallback cluster size of 1024 is also what the walker received.
    EXPECT_EQ(result.clusterSize, 1024);
    EXPECT_EQ(m_walker.m_clusterSizes, (std::vector<std::int32_t>{1024}));
    EXPECT_FALSE(result.listed);
    EXPECT_EQ(result.error, EACCES);
    EXPECT_EQ(result.summary, "0 in 0 files / Unavailable");
}

// The summary asks the disk afresh; when it answers the second time, the
// fallback cluster size is what the sizes were counted with.
TEST_F(ComputeListingTest, SummaryShowsTheFallbackClusterSize) {
    m_disk.m_answers = {std::nullopt, Home()};
    m_walker.m_listing = MakeListing({File("a", 100)});

    const SListing result = Run();

    EXPECT_TRUE(result.clusterSizeFellBack);
    // The one file adds a fallback cluster: 100 + 1024 = 1124, shown as "1k".
    EXPECT_EQ(result.total, 100 + 1024);
    EXPECT_EQ(result.summary, "1k in 1 files / 12.3G free on drive /home  [cluster size=1024]");
}

// Rows go by key, largest first; rows of one key stand in ascending byte
// order of their names, bytes read as unsigned ("Z" before "a" before names
// that begin with a byte from 0x80). Each case gives its entries in an order
// that only the rule can turn into the expected one.
TEST_F(ComputeListingTest, RowsGoByKeyThenByNameBytes) {
    struct SCase {
        const char* what;
        std::vector<SFakeEntry> entries;
        std::vector<std::string> expected;
    };
    const SCase cases[] = {
        {"sizes of one key keep name order",
         {File("y", 1009), File("big", 5000), File("x", 1001)},
         {"big", "x", "y"}},
        {"sizes past the linear keys sort first",
         {File("small", 21474836479), Folder("huge", 30000000000), File("tiny", 1)},
         {"huge", "small", "tiny"}},
        {"names compare as unsigned bytes",
         {File("\xC3\xA9", 5), File("a", 5), File("\xC3\xA8", 5), File("big", 500), File("Z", 5),
          File("\x7F", 5), File("\xFF", 5)},
         {"big", "Z", "a", "\x7F", "\xC3\xA8", "\xC3\xA9", "\xFF"}},
        {"names alike in their first eight bytes are told apart by the rest",
         {File("report-2026-b", 5), File("report-2026-a", 5), File("report-2026", 5), File("report-20", 5),
          File("report-2026-\xFF", 5), File("report-2026-a1", 5)},
         {"report-20", "report-2026", "report-2026-a", "report-2026-a1", "report-2026-b",
          "report-2026-\xFF"}},
        {"a name sorts before the longer names it begins, within eight bytes too",
         {File("abc", 5), File("ab", 5), File("abcdefgh", 5), File("abcdefg", 5), File("a\x01", 5),
          File("a", 5)},
         {"a", "a\x01", "ab", "abc", "abcdefg", "abcdefgh"}},
    };
    for (const SCase& c : cases) {
        // Answers are reset for each case. The disk's recorded paths keep growing, but with one
        // answer every call still returns it.
        m_disk.m_answers = {Home()};
        m_walker.m_listing = MakeListing(c.entries);
        const SListing result = Run();
        EXPECT_EQ(Names(result), c.expected) << c.what;
        for (const SFolderEntry& row : result.rows)
            EXPECT_EQ(row.key, SizeKey(row.size)) << c.what;
    }
}

TEST_F(ComputeListingTest, KeysOfHugeSizesAreUnsignedAndSaturate) {
    // Every disk query fails, so sums use 1024 per row and the summary shows Unavailable.
    m_disk.m_answers = {std::nullopt};
    m_walker.m_listing = MakeListing({File("x", 1001), Folder("huge", ~TByteCount{0} / 4), File("y", 1009)});
    const SListing listing = Run("/data");
    ASSERT_EQ(listing.rows.size(), 3u);
    // The huge folder's key saturates at the top of the unsigned range instead of wrapping. The
    // two files share key 100 and so fall back to name order.
    EXPECT_EQ(listing.rows[0].key, UINT32_MAX);
    EXPECT_EQ(listing.rows[1].key, 100u);
    EXPECT_EQ(listing.rows[2].key, 100u);
    EXPECT_EQ(listing.total, ~TByteCount{0} / 4 + 1001 + 1009 + 3 * 1024);
    EXPECT_EQ(listing.summary, FormatSize(listing.total) + " in 3 files / Unavailable");
}

// A stopped walk lists every entry: a folder cut short, and a file the stop
// came before, are rows of what was counted so far, marked "?" and counted
// in the summary.
TEST_F(ComputeListingTest, StoppedWalkKeepsEveryRowAndMarksTheIncomplete) {
    m_disk.m_answers = {Home()};
    SFakeEntry cut = Folder("cut", 50000);
    cut.complete = false;
    SFakeEntry unread = File("unread", 0);
    unread.complete = false;
    m_walker.m_listing = MakeListing({File("a", 100), cut, unread, Folder("b", 4096)});
    // The walk is marked stopped, while the incomplete rows carry their own complete = false.
    m_walker.m_listing.cancelled = true;

    const SListing result = Run();

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.incomplete, 2u);
    // Sorting is by size alone: the unfinished folder with 50000 leads, and the unread file with 0
    // comes last.
    EXPECT_EQ(Names(result), (std::vector<std::string>{"cut", "b", "a", "unread"}));
    std::vector<std::string> attrs;
    for (const SFolderEntry& row : result.rows)
        attrs.push_back(RowAttrText(row));
    EXPECT_EQ(attrs, (std::vector<std::string>{"d?", "d", "", "?"}));
    EXPECT_EQ(result.count, 4u);
    // The four rows add four clusters: 50000 + 100 + 4096 + 16384 = 70580, shown as "70k".
    EXPECT_EQ(result.total, 50000 + 100 + 4096 + 4 * 4096);
    EXPECT_EQ(result.summary.rfind("70k in 4 files (2 rows incomplete: the walk was stopped) / ", 0), 0u)
        << result.summary;
}

// A walk that could not go on at all has no sums to show.
TEST_F(ComputeListingTest, WalkErrorListsNothing) {
    m_disk.m_answers = {Home()};
    m_walker.m_listing = MakeListing({File("a", 100), Folder("b", 4096)});
    // With walkError set, the entries in the listing are dropped, not shown as partial rows.
    m_walker.m_listing.walkError = EMFILE;

    const SListing result = Run();

    EXPECT_FALSE(result.listed);
    EXPECT_EQ(result.error, EMFILE);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(result.summary.rfind("0 in 0 files", 0), 0u) << result.summary;
}

// An entry whose status could not be read has no time to show; its
// unreadable count adds to the listing's.
TEST_F(ComputeListingTest, UnknownTimeShowsNoTimeAndUnreadableIsSummed) {
    m_disk.m_answers = {Home()};
    SFakeEntry gone = File("gone", 0);
    // Without a readable time the Modified column is empty, not the time formatted from 0.
    gone.hasModified = false;
    gone.unreadable = 1;
    SFakeEntry deep = Folder("deep", 70000, 1141722301);
    deep.unreadable = 3;
    m_walker.m_listing = MakeListing({gone, deep});

    const SListing result = Run();

    EXPECT_EQ(Texts(result), (std::vector<std::vector<std::string>>{
                                 {"deep", "d", "70k", "07/Mar/2006 09:05:01"},
                                 {"gone", "", "0", ""},
                             }));
    // The listing's unreadable count is the sum of its rows' counts: 1 + 3 = 4.
    EXPECT_EQ(result.unreadable, 4u);
    EXPECT_EQ(result.rows[0].unreadable, 3u);
}

// A walker that only reports through the callback still keeps the polled
// count going, and never moves it back.
TEST_F(ComputeListingTest, CountedFollowsTheWalkersReports) {
    class CReportingWalker : public CFakeWalker {
      public:
        SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
            // Reports go up and then down, 3, 7, 5. The polled count must end at the highest, 7,
            // while the callback sees every report as given.
            for (const std::uint64_t entries : {3u, 7u, 5u})
                control.progress(entries);
            return CFakeWalker::ListFolder(path, control);
        }
    } walker;
    walker.m_listing.listed = true;
    std::atomic<std::uint64_t> counted{0};
    std::vector<std::uint64_t> reports;
    // The fifth service is the polled counter that ComputeListing keeps up to date.
    const SRefreshServices services{walker, m_disk, [&](std::uint64_t n) { reports.push_back(n); }, nullptr,
                                    &counted};
    ComputeListing("/data", services);
    EXPECT_EQ(counted.load(), 7u);
    EXPECT_EQ(reports, (std::vector<std::uint64_t>{3, 7, 5}));
}

// The display alone, from a value: every receiver in the order a refresh has
// always used: the list emptied, the message box about the cluster size, the
// rows, the path, row 0 scrolled to, the wait cursor ended, the summary, row
// 0 selected, the list activated.
TEST(ShowListingTest, PutsAValueIntoTheReceiversInOrder) {
    struct SCase {
        const char* what;
        bool fellBack;
        bool withShell;
        std::vector<std::string> expected;
    };
    const SCase cases[] = {
        {"cluster size known",
         false,
         true,
         {"list empty", "list rows 2", "path /x/", "list visible 0", "end wait", "message", "list select 0",
          "activate"}},
        {"cluster size fell back",
         true,
         true,
         {"list empty", "box", "list rows 2", "path /x/", "list visible 0", "end wait", "message",
          "list select 0", "activate"}},
        {"no shell",
         false,
         false,
         {"list empty", "list rows 2", "path /x/", "list visible 0", "message", "list select 0"}},
    };
    for (const SCase& c : cases) {
        CFakeWalker walker;
        walker.m_listing = MakeListing({File("a", 100), Folder("B", 8192)});
        CFakeDisk disk;
        // With no answers, the cluster query fails, so the computed value is marked as fallen back
        // and ShowListing must raise the box.
        if (!c.fellBack)
            disk.m_answers = {Home()};
        const auto listing = std::make_shared<const SListing>(
            ComputeListing("/x", SRefreshServices{walker, disk, {}, nullptr}));

        CRecorder recorder;
        CRecordingList list(recorder.m_log);
        ShowListing(listing,
                    SRefreshTargets{list, recorder, recorder, recorder, c.withShell ? &recorder : nullptr});

        EXPECT_EQ(recorder.m_log, c.expected) << c.what;
        // The list keeps the very value, for the commands that act on its rows.
        EXPECT_EQ(list.m_pShown.get(), listing.get()) << c.what;
        EXPECT_EQ(recorder.m_paths, (std::vector<std::string>{"/x/"})) << c.what;
        EXPECT_EQ(recorder.m_messages, (std::vector<std::string>{listing->summary})) << c.what;
        // The box text, when shown, is exactly kClusterSizeFailure.
        EXPECT_EQ(recorder.m_boxes,
                  c.fellBack ? std::vector<std::string>{kClusterSizeFailure} : std::vector<std::string>{})
            << c.what;
    }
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
    // TZ goes back to UTC before the check, so a failing expectation does not leave the next tests
    // in another zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // JST-9 is nine hours ahead of UTC, so 09:05:01 becomes 18:05:01.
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
    // LC_TIME is restored before the checks, so later tests run in the C locale whatever the
    // outcome.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(text, "07/Mar/2006 09:05:01");
    // Month abbreviations stay English under the German LC_TIME.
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
        // The sum and count of the first ComputeListing test give the same "16k in 2 files"
        // prefix.
        EXPECT_EQ(FormatSummary(16484, 2, "/x/", 4096, disk),
                  "16k in 2 files / 12.3G free on drive " + shown + "  [cluster size=4096]");
    }
}

} // namespace
