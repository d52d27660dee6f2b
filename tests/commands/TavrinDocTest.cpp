#include "commands/TavrinDoc.h"

#include "TempTree.h"
#include "analysis/Errors.h"
#include "analysis/ScanImport.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"
#include "platform/ScanSource.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using EState = SRefreshOutcome::EState;
using namespace std::chrono_literals;

SFolderListing Listing(const std::vector<std::pair<std::string, bool>>& entries) {
    SFolderListing listing;
    listing.listed = true;
    for (const auto& [name, isFolder] : entries) {
        SFolderEntry& entry = listing.Add(name);
        entry.isFolder = isFolder;
        entry.size = 100;
        entry.hasModified = true;
    }
    return listing;
}

// A walker whose calls can be held (set m_bHold before the first call, Hold()
// after): each call reports `count` entries, then, when held, waits until it is released or its walk is
// cancelled. A cancelled call gives its listing cancelled, with the folders marked incomplete.
class CHeldWalker : public IFolderWalker {
  public:
    SFolderListing m_listing = Listing({{"file", false}, {"folder", true}});
    std::uint64_t m_nCount = 5;
    bool m_bHold = false;
    bool m_bThrow = false;

    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override { return 0; }

    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        if (m_bThrow)
            throw std::bad_alloc();
        std::unique_lock<std::mutex> guard(m_lock);
        m_paths.push_back(path);
        ++m_nCalls;
        if (control.counted)
            control.counted->store(m_nCount, std::memory_order_relaxed);
        m_entered.notify_all();
        SFolderListing listing = m_listing;
        if (control.rows)
            control.rows->Listed(listing);
        while (m_bHold && !m_bReleased) {
            if (control.cancel && control.cancel->load()) {
                listing.cancelled = true;
                for (SFolderEntry& entry : listing.entries)
                    entry.complete = !entry.isFolder;
                ++m_nCancelled;
                return listing;
            }
            m_released.wait_for(guard, 1ms);
        }
        return listing;
    }

    void Hold(bool hold) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = hold;
    }
    void Release() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bReleased = true;
        m_released.notify_all();
    }
    // Waits until `calls` calls have begun.
    void AwaitCalls(int calls) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_entered.wait(guard, [&] { return m_nCalls >= calls; });
    }
    int Calls() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_nCalls;
    }
    int Cancelled() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_nCancelled;
    }
    std::vector<std::string> Paths() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_paths;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_entered;
    std::condition_variable m_released;
    bool m_bReleased = false;
    int m_nCalls = 0;
    int m_nCancelled = 0;
    std::vector<std::string> m_paths;
};

// One filesystem mounted at "/", holding m_nUsedInodes files and folders.
class CFixedDisk : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string&) const override {
        return SDiskSpace{4096, 1000000, "/", m_nUsedInodes};
    }
    std::uint64_t m_nUsedInodes = 0;
};

std::vector<std::string> Names(const SListing& listing) {
    std::vector<std::string> names;
    for (const SFolderEntry& row : listing.rows)
        names.emplace_back(listing.Name(row));
    return names;
}

class TavrinDocTest : public ::testing::Test {
  protected:
    CHeldWalker m_walker;
    CFixedDisk m_disk;
};

TEST_F(TavrinDocTest, StartsAtTheRootWithNothingListed) {
    CTavrinDoc doc(m_walker, m_disk);
    EXPECT_EQ(doc.GetPath(), "/");
    EXPECT_EQ(doc.GetClusterSize(), kDefaultClusterSize);
    EXPECT_TRUE(doc.GetListing().rows.empty());
    EXPECT_FALSE(doc.IsRefreshing());
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
    EXPECT_EQ(doc.WaitOutcome(), std::nullopt);
}

TEST_F(TavrinDocTest, OutcomeComesExactlyOnceAndUpdatesTheDocument) {
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnSelectDisk("/data");
    EXPECT_EQ(doc.GetPath(), "/"); // what is shown stays until the listing arrives
    const auto outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Finished);
    EXPECT_EQ(outcome->failure, "");
    EXPECT_EQ(doc.GetPath(), "/data/");
    EXPECT_EQ(doc.GetClusterSize(), 4096);
    EXPECT_EQ(Names(doc.GetListing()), (std::vector<std::string>{"file", "folder"}));
    EXPECT_FALSE(doc.IsRefreshing());
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
    EXPECT_EQ(doc.WaitOutcome(), std::nullopt);
    EXPECT_EQ(doc.WaitOutcomeFor(1ms), std::nullopt);
    EXPECT_EQ(m_walker.Calls(), 1);
}

// While a walk runs, its folder's rows can be read as far as it has summed
// them: each one by name, the folders not summed yet marked and last, as
// rows no command takes (provisional). Under Allocated Sizes, which are
// summed only once the tree is whole, there are none; nor once it ended.
TEST_F(TavrinDocTest, RowsSoFarAreReadableWhileTheWalkRuns) {
    m_walker.m_listing = Listing({{"file", false}, {"folder", true}, {"more", true}});
    m_walker.m_listing.entries[0].size = 50;
    m_walker.Hold(true);
    CTavrinDoc doc(m_walker, m_disk);
    EXPECT_EQ(doc.RowsSoFar(), nullptr);
    EXPECT_EQ(doc.RowsSoFarVersion(), 0u);
    doc.OnSelectDisk("/data");
    m_walker.AwaitCalls(1);
    EXPECT_EQ(doc.RowsSoFarVersion(), 1u);
    const std::shared_ptr<const SListing> rows = doc.RowsSoFar();
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->provisional);
    EXPECT_EQ(rows->path, "/data/");
    EXPECT_EQ(Names(*rows), (std::vector<std::string>{"file", "folder", "more"}));
    EXPECT_EQ(RowAttrText(rows->rows[0]), "");
    EXPECT_EQ(static_cast<std::uint64_t>(rows->rows[0].size), 50u);
    EXPECT_EQ(RowAttrText(rows->rows[1]), "d+");
    EXPECT_EQ(static_cast<std::uint64_t>(rows->rows[1].size), 0u);
    m_walker.Release();
    ASSERT_TRUE(doc.WaitOutcome());
    EXPECT_EQ(doc.RowsSoFar(), nullptr);
    EXPECT_FALSE(doc.GetListing().provisional);
    EXPECT_EQ(RowAttrText(doc.GetListing().rows[1]), "d");

    m_walker.Hold(true);
    doc.SetMeasure(ESizeMeasure::Allocated);
    doc.OnSelectDisk("/data");
    m_walker.AwaitCalls(3);
    EXPECT_EQ(doc.RowsSoFar(), nullptr);
    EXPECT_EQ(doc.RowsSoFarVersion(), 0u);
    doc.StopRefresh();
    ASSERT_TRUE(doc.WaitOutcome());
}

// The window's timer polls: the count is readable while the walk runs, and
// no outcome shows until the walk has ended.
TEST_F(TavrinDocTest, ProgressIsReadableWhileTheWalkRuns) {
    m_walker.m_bHold = true;
    m_walker.m_nCount = 1234;
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnRescan();
    m_walker.AwaitCalls(1);
    EXPECT_TRUE(doc.IsRefreshing());
    EXPECT_EQ(doc.Progress(), 1234u);
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
    EXPECT_EQ(doc.WaitOutcomeFor(10ms), std::nullopt);
    m_walker.Release();
    std::optional<SRefreshOutcome> outcome;
    while (!(outcome = doc.TakeOutcome()))
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(outcome->state, EState::Finished);
    EXPECT_EQ(doc.Progress(), 0u);
    EXPECT_EQ(doc.GetListing().count, 2u);
}

// The count a refresh will reach is known from the last finished refresh of
// the same path, or at a filesystem's root from what the filesystem holds;
// anywhere else it is not known, and a stopped walk teaches nothing.
TEST_F(TavrinDocTest, ExpectedCountComesFromTheLastFinishedCountOrTheFilesystem) {
    CTavrinDoc doc(m_walker, m_disk);
    m_walker.m_nCount = 5;
    doc.OnSelectDisk("/data");
    ASSERT_TRUE(doc.WaitOutcome());
    EXPECT_EQ(doc.ExpectedCount(), 0u); // none runs

    m_walker.Hold(true);
    m_walker.m_nCount = 2;
    const auto startHeld = [&](int call, auto start) {
        start();
        m_walker.AwaitCalls(call);
        const std::uint64_t expected = doc.ExpectedCount();
        doc.StopRefresh();
        EXPECT_EQ(doc.WaitOutcome()->state, EState::Stopped);
        return expected;
    };
    EXPECT_EQ(startHeld(2, [&] { doc.OnRescan(); }), 5u);
    EXPECT_EQ(startHeld(3, [&] { doc.OnSelectDisk("/other"); }), 0u);
    // Back to the first folder: its stopped rescan did not replace the count.
    EXPECT_EQ(startHeld(4, [&] { doc.OnSelectDisk("/data/"); }), 5u);
    m_disk.m_nUsedInodes = 900;
    EXPECT_EQ(startHeld(5, [&] { doc.OnSelectDisk("/data"); }), 5u);
    EXPECT_EQ(startHeld(6, [&] { doc.OnSelectDisk("/"); }), 900u);

    // Once the root has been counted, its own count is the better guess.
    m_walker.m_nCount = 7;
    m_walker.Release();
    doc.OnRescan();
    ASSERT_TRUE(doc.WaitOutcome());
    doc.OnRescan();
    EXPECT_EQ(doc.ExpectedCount(), 7u);
    ASSERT_TRUE(doc.WaitOutcome());
}

// A stop keeps every row; the folder it cut short shows what was counted
// so far, marked, and the summary says so.
TEST_F(TavrinDocTest, StopKeepsEveryRowAndMarksTheIncomplete) {
    m_walker.m_bHold = true;
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnRescan();
    m_walker.AwaitCalls(1);
    doc.StopRefresh();
    const auto outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Stopped);
    EXPECT_TRUE(doc.GetListing().stopped);
    EXPECT_EQ(Names(doc.GetListing()), (std::vector<std::string>{"file", "folder"}));
    EXPECT_EQ(doc.GetListing().incomplete, 1u);
    EXPECT_EQ(RowAttrText(doc.GetListing().rows[1]), "d?");
    EXPECT_EQ(doc.GetListing().total, 2 * (100u + 4096));
    EXPECT_NE(doc.GetListing().summary.find(" in 2 files (1 row incomplete: the walk was stopped) / "),
              std::string::npos)
        << doc.GetListing().summary;
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
}

// A second start stops the first walk; only the second one's outcome comes.
TEST_F(TavrinDocTest, SecondStartDiscardsTheFirst) {
    m_walker.m_bHold = true;
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnSelectDisk("/first");
    m_walker.AwaitCalls(1);
    m_walker.Hold(false);
    m_walker.Release();
    doc.OnSelectDisk("/second");
    const auto outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Finished);
    EXPECT_EQ(doc.GetPath(), "/second/");
    EXPECT_EQ(doc.GetListing().path, "/second/");
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
    EXPECT_EQ(m_walker.Paths(), (std::vector<std::string>{"/first/", "/second/"}));
}

TEST_F(TavrinDocTest, SecondStartStopsAWalkThatIsStillRunning) {
    m_walker.m_bHold = true;
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnSelectDisk("/first");
    m_walker.AwaitCalls(1);
    // The second walk is held as well; it ends when released.
    std::thread releaser([&] {
        m_walker.AwaitCalls(2);
        m_walker.Release();
    });
    doc.OnSelectDisk("/second");
    const auto outcome = doc.WaitOutcome();
    releaser.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(m_walker.Cancelled(), 1);
    EXPECT_EQ(outcome->state, EState::Finished);
    EXPECT_EQ(doc.GetListing().path, "/second/");
    EXPECT_EQ(doc.TakeOutcome(), std::nullopt);
}

TEST_F(TavrinDocTest, FailuresComeAsText) {
    CTavrinDoc doc(m_walker, m_disk);
    doc.OnSelectDisk("");
    auto outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Failed);
    EXPECT_EQ(outcome->failure, "The parameter is incorrect.");
    EXPECT_EQ(outcome->request, ERefreshRequest::SelectDisk);
    EXPECT_EQ(doc.GetPath(), "/"); // a failure changes nothing
    EXPECT_EQ(doc.GetClusterSize(), kDefaultClusterSize);
    EXPECT_EQ(m_walker.Calls(), 0);

    m_walker.m_bThrow = true;
    doc.OnSelectDisk("/x");
    outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Failed);
    EXPECT_EQ(outcome->failure, "Out of memory.");
    EXPECT_TRUE(doc.GetListing().rows.empty());
}

// A walk with nothing to show is a failure that says why, and leaves the
// document (path, path name, listing) exactly as it was: what a window shows
// of it stays what its commands act on. A folder read in part is shown.
TEST_F(TavrinDocTest, AFailedListingLeavesTheDocumentAsItWas) {
    struct SCase {
        const char* what;
        bool listed;
        int error;
        int walkError;
        bool rows;
        const char* failure; // "" when the listing is shown
    };
    const SCase cases[] = {
        {"missing", false, ENOENT, 0, false, "Cannot list /next/: No such file or directory"},
        {"a file", false, ENOTDIR, 0, false, "Cannot list /next/: Not a directory"},
        {"unreadable", false, EACCES, 0, false, "Cannot list /next/: Permission denied"},
        {"walk could not go on", true, 0, EMFILE, true, "Cannot list /next/: Too many open files"},
        {"read in part", false, EIO, 0, true, ""},
        {"empty folder", true, 0, 0, false, ""},
    };
    for (const SCase& c : cases) {
        CTavrinDoc doc(m_walker, m_disk);
        m_walker.m_listing = Listing({{"file", false}, {"folder", true}});
        EXPECT_TRUE(doc.OpenPath("/shown", "/"));
        doc.WaitOutcome();
        const std::shared_ptr<const SListing> before = doc.ShownListing();

        m_walker.m_listing = c.rows ? Listing({{"other", false}}) : SFolderListing{};
        m_walker.m_listing.listed = c.listed;
        m_walker.m_listing.error = c.error;
        m_walker.m_listing.walkError = c.walkError;
        EXPECT_TRUE(doc.OpenPath("/next", "/"));
        const auto outcome = doc.WaitOutcome();
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->request, ERefreshRequest::Open) << c.what;
        EXPECT_EQ(outcome->path, "/next") << c.what;
        if (*c.failure) {
            EXPECT_EQ(outcome->state, EState::Failed) << c.what;
            EXPECT_EQ(outcome->failure, c.failure) << c.what;
            EXPECT_EQ(doc.ShownListing(), before) << c.what;
            EXPECT_EQ(doc.GetPath(), "/shown/") << c.what;
            EXPECT_EQ(doc.GetPathName(), "/shown") << c.what;
        } else {
            EXPECT_EQ(outcome->state, EState::Finished) << c.what;
            EXPECT_NE(doc.ShownListing(), before) << c.what;
            EXPECT_EQ(doc.GetPath(), "/next/") << c.what;
            EXPECT_EQ(doc.GetPathName(), "/next") << c.what;
        }
    }
}

TEST_F(TavrinDocTest, GoingUp) {
    CTavrinDoc doc(m_walker, m_disk);
    EXPECT_FALSE(doc.OnGoUp()); // from "/": no parent, no refresh
    EXPECT_FALSE(doc.IsRefreshing());
    EXPECT_EQ(doc.GetPath(), "/");

    doc.OnSelectDisk("/home/ann/");
    doc.WaitOutcome();
    EXPECT_TRUE(doc.OnGoUp());
    EXPECT_EQ(doc.GetPath(), "/home/ann/"); // until the parent's listing arrives
    doc.WaitOutcome();
    EXPECT_EQ(doc.GetPath(), "/home/");
    EXPECT_TRUE(doc.OnGoUp());
    doc.WaitOutcome();
    EXPECT_EQ(doc.GetPath(), "/");
    EXPECT_FALSE(doc.OnGoUp());
    EXPECT_EQ(m_walker.Paths(), (std::vector<std::string>{"/home/ann/", "/home/", "/"}));
}

// Opening the path that is already the document's path name does nothing,
// even after going up moved the current path away from it.
TEST_F(TavrinDocTest, OpeningThePathNameAgainDoesNothing) {
    CTavrinDoc doc(m_walker, m_disk);
    EXPECT_TRUE(doc.OpenPath("ann/./docs", "/home"));
    EXPECT_EQ(doc.GetPathName(), "");
    doc.WaitOutcome();
    EXPECT_EQ(doc.GetPathName(), "/home/ann/docs");
    doc.OnGoUp();
    doc.WaitOutcome();
    EXPECT_FALSE(doc.OpenPath("/home/ann/docs", "/"));
    EXPECT_FALSE(doc.IsRefreshing());
    EXPECT_EQ(doc.GetPath(), "/home/ann/");
    EXPECT_TRUE(doc.OpenPath("/home/ann/Docs", "/")); // names are case-sensitive
    doc.WaitOutcome();
    doc.OnSelectDisk("/home");
    doc.WaitOutcome();
    EXPECT_EQ(doc.GetPathName(), ""); // a listing chosen through "Select disk" has none
    EXPECT_TRUE(doc.OpenPath("/home/ann/Docs", "/"));
    doc.WaitOutcome();
    EXPECT_THROW(doc.OpenPath("", "/"), CInvalidArgException);
}

// A document that goes while its refresh is held stops it and waits.
TEST_F(TavrinDocTest, DestroyingTheDocumentStopsItsRefresh) {
    m_walker.m_bHold = true;
    {
        CTavrinDoc doc(m_walker, m_disk);
        doc.OnRescan();
        m_walker.AwaitCalls(1);
    }
    EXPECT_EQ(m_walker.Cancelled(), 1);
}

int ComputeWithoutThreads(const std::string&) {
    // Root may start threads whatever the limit says: drop root first.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
        return 77;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        return 77;
    try {
        std::thread probe([] {});
        probe.join();
        return 77; // the limit does not hold here
    } catch (const std::system_error&) {
    }
    CHeldWalker walker;
    CFixedDisk disk;
    CTavrinDoc doc(walker, disk);
    doc.OnSelectDisk("/data");
    const auto outcome = doc.TakeOutcome(); // computed on this thread already
    if (!outcome || outcome->state != EState::Finished || doc.GetListing().count != 2 ||
        doc.GetPath() != "/data/")
        return 1;
    return 0;
}

TEST_F(TavrinDocTest, RefreshRunsOnTheCallingThreadWhenNoThreadCanStart) {
    CTempTree tree;
    const int status = RunInChild(tree.Root(), ComputeWithoutThreads);
    if (status == 77)
        GTEST_SKIP() << "the thread limit cannot be lowered here";
    EXPECT_EQ(status, 0);
}

// The document with the real walker and disk query, on a small tree.
TEST(TavrinDocRealTest, ListsATreeWithTheParallelWalker) {
    CTempTree tree;
    tree.Folder("sub");
    tree.File("sub/inner", 10);
    tree.File("big", 100000);
    tree.File("small", 5);
    CParallelWalker walker(2);
    CDiskSpaceQuery disk;
    CTavrinDoc doc(walker, disk);
    EXPECT_TRUE(doc.OpenPath(tree.Root(), "/"));
    const auto outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, EState::Finished);
    const SListing& listing = doc.GetListing();
    EXPECT_TRUE(listing.listed);
    EXPECT_EQ(listing.path, tree.Root() + "/");
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"big", "sub", "small"}));
    EXPECT_EQ(doc.GetClusterSize(), tree.ClusterSize());
}

// The rows so far, read over and over while the walker's threads sum them:
// a row once summed has its final size and stays summed, one not summed yet
// has none, and every row is there by name each time.
TEST(TavrinDocRealTest, RowsSoFarHoldOnlyFinalSizesWhileTheWalkSumsThem) {
    CTempTree tree;
    for (int i = 0; i < 40; ++i) {
        const std::string row = "row" + std::to_string(i);
        tree.Folder(row);
        for (int j = 0; j < 4; ++j) {
            tree.Folder(row + "/" + std::to_string(j));
            tree.File(row + "/" + std::to_string(j) + "/f", 100 * i + j);
        }
    }
    tree.File("loose", 7);
    CParallelWalker walker(8, true);
    CDiskSpaceQuery disk;
    CTavrinDoc doc(walker, disk);
    std::vector<std::shared_ptr<const SListing>> seen;
    doc.OnSelectDisk(tree.Root());
    std::optional<SRefreshOutcome> outcome;
    std::uint64_t version = 0;
    while (!(outcome = doc.TakeOutcome())) {
        if (doc.RowsSoFarVersion() == version)
            continue;
        version = doc.RowsSoFarVersion();
        if (std::shared_ptr<const SListing> rows = doc.RowsSoFar())
            seen.push_back(std::move(rows));
    }
    ASSERT_EQ(outcome->state, EState::Finished);
    std::map<std::string, TByteCount> sizes;
    for (const SFolderEntry& row : doc.GetListing().rows)
        sizes[std::string(doc.GetListing().Name(row))] = row.size;
    std::set<std::string> summed;
    for (const std::shared_ptr<const SListing>& rows : seen) {
        ASSERT_TRUE(rows->provisional);
        ASSERT_EQ(rows->rows.size(), sizes.size());
        for (const SFolderEntry& row : rows->rows) {
            const std::string name(rows->Name(row));
            ASSERT_EQ(sizes.count(name), 1u) << name;
            if (row.counting) {
                EXPECT_EQ(summed.count(name), 0u) << name << " counted again";
                EXPECT_EQ(static_cast<std::uint64_t>(row.size), 0u) << name;
            } else {
                EXPECT_TRUE(sizes[name] == row.size) << name;
                summed.insert(name);
            }
        }
    }
}

} // namespace

namespace {

// A scan file that never ends: an open folder of ever more entries, each
// of a name of its own.
class CEndlessScan : public INcduSource {
  public:
    std::size_t Read(char* buffer, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            if (m_offset == m_text.size()) {
                m_text = ",{\"name\":\"f" + std::to_string(m_entries++) + "\",\"asize\":1}";
                m_offset = 0;
            }
            const std::size_t part = std::min(size - written, m_text.size() - m_offset);
            m_text.copy(buffer + written, part, m_offset);
            written += part;
            m_offset += part;
        }
        return written;
    }

  private:
    std::string m_text = "[1,2,{\"progname\":\"ncdu\"},[{\"name\":\"/srv\"}";
    std::size_t m_offset = 0;
    std::uint64_t m_entries = 0;
};

} // namespace

// A scan is read on the worker, its entries counted as they come; a stop
// fails the refresh with the reading's own text and leaves the document as
// it was, never an empty listing passing for the scan.
TEST(TavrinDocImportTest, AStoppedReadingFailsAndChangesNothing) {
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    CTavrinDoc doc(walker, disk);
    doc.OnImport("/scans/endless.json", [] { return std::make_unique<CEndlessScan>(); });
    const auto started = std::chrono::steady_clock::now();
    while (doc.Progress() < 1000 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(doc.Progress(), 1000u);
    EXPECT_FALSE(doc.TakeOutcome().has_value());
    doc.StopRefresh();
    const std::optional<SRefreshOutcome> outcome = doc.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, SRefreshOutcome::EState::Failed);
    EXPECT_EQ(outcome->request, ERefreshRequest::Import);
    EXPECT_EQ(outcome->failure, CImportStopped().what());
    EXPECT_FALSE(doc.IsImported());
    EXPECT_TRUE(doc.GetListing().rows.empty());
    EXPECT_EQ(doc.GetPathName(), "");
    EXPECT_EQ(doc.GetPath(), CTavrinDoc::kInitialPath);
}

// A scan whose bytes never come (a FIFO no writer opens): Esc, and closing
// the window, which waits for the worker, end its reading at once.
TEST(TavrinDocImportTest, AStopEndsAReadingThatWaitsForBytes) {
    CTempTree temp;
    const std::string fifo = temp.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that comes and goes lets a reading that missed the stop end.
    const auto release = [&] { ::close(::open(fifo.c_str(), O_RDWR | O_CLOEXEC)); };
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    {
        CTavrinDoc doc(walker, disk);
        doc.OnImport(fifo, [fifo] { return OpenScanSource(fifo); });
        std::this_thread::sleep_for(100ms);
        doc.StopRefresh();
        // Generous: the stop is meant to be seen at once.
        std::optional<SRefreshOutcome> outcome = doc.WaitOutcomeFor(5s);
        if (!outcome) {
            ADD_FAILURE() << "the reading went on after the stop";
            release();
            outcome = doc.WaitOutcome();
        }
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->state, EState::Failed);
        EXPECT_EQ(outcome->failure, CImportStopped().what());
        EXPECT_FALSE(doc.IsImported());
    }
    {
        std::promise<void> gone;
        std::future<void> closed = gone.get_future();
        std::thread owner([&] {
            CTavrinDoc doc(walker, disk);
            doc.OnImport(fifo, [fifo] { return OpenScanSource(fifo); });
            std::this_thread::sleep_for(100ms);
            // as the window does when it closes
        });
        std::thread watcher([&] {
            owner.join();
            gone.set_value();
        });
        if (closed.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "closing waited for the reading";
            release();
        }
        watcher.join();
    }
}
