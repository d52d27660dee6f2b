#include "commands/EntryDeleter.h"

#include "TempTree.h"
#include "analysis/FileException.h"
#include "commands/TavrinDoc.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/SequentialWalker.h"
#include "platform/TreeRemover.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using EState = SDeleteOutcome::EState;

// A listing of folder with these names, as a window would show it.
std::shared_ptr<const SListing> ShownNames(const std::string& folder, const std::vector<std::string>& names) {
    auto listing = std::make_shared<SListing>();
    listing->path = folder;
    for (const std::string& name : names) {
        SFolderEntry& row = listing->rows.emplace_back();
        row.nameOffset = listing->names.size();
        row.nameLength = static_cast<std::uint16_t>(name.size());
        row.size = 1000;
        listing->names += name;
    }
    return listing;
}

class CAnsweringQuestion : public IDeleteQuestion {
  public:
    explicit CAnsweringQuestion(bool yes) : m_bYes(yes) {}
    bool AskToDelete(const SDeleteQuestion& question) override {
        asked.push_back(question.firstPath);
        questions.push_back(question);
        return m_bYes;
    }
    std::vector<SDeleteQuestion> questions;
    std::vector<std::string> asked;

  private:
    bool m_bYes;
};

// Records what it is asked to remove; fails on one name; can be held inside
// a removal until released.
class CRecordingRemover : public ITreeRemover {
  public:
    bool Remove(const SRemoveTarget& target, const std::atomic<bool>*) override {
        const std::string& folder = target.folder;
        const std::string& name = target.name;
        std::unique_lock<std::mutex> guard(m_lock);
        calls.emplace_back(folder, name);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_bHold; });
        if (name == failOn)
            throw CFileException("Access to %1 was denied.", folder + name);
        return true;
    }
    void Hold() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = true;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_entered; });
    }
    void Release() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bHold = false;
        m_changed.notify_all();
    }

    std::string failOn;
    std::vector<std::pair<std::string, std::string>> calls; // read once the delete has ended

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bHold = false;
    bool m_entered = false;
};

class CEntryDeleterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The document lists the test's own tree, never the whole disk.
        m_doc.OnSelectDisk(m_tree.Root());
        ASSERT_TRUE(m_doc.WaitOutcome().has_value());
        m_strFolder = m_tree.Root() + "/";
    }

    // The rows of the listing shown that carry these names, in row order.
    std::vector<std::size_t> RowsNamed(const std::set<std::string>& names) const {
        std::vector<std::size_t> rows;
        const SListing& shown = m_doc.GetListing();
        for (std::size_t row = 0; row < shown.rows.size(); ++row)
            if (names.count(std::string(shown.Name(shown.rows[row]))))
                rows.push_back(row);
        return rows;
    }

    std::vector<std::string> ListedNames() const {
        std::vector<std::string> names;
        for (const SFolderEntry& row : m_doc.GetListing().rows)
            names.emplace_back(m_doc.GetListing().Name(row));
        return names;
    }

    static std::string FailureText(const SDeleteOutcome& outcome) {
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const CFileException& error) {
            return error.what();
        } catch (...) {
            return "another failure";
        }
    }

    CTempTree m_tree;
    CSequentialWalker m_walker;
    CDiskSpaceQuery m_disk;
    CTavrinDoc m_doc{m_walker, m_disk};
    std::string m_strFolder;
};

// No selected row: no question, nothing removed, no rescan.
TEST_F(CEntryDeleterTest, NothingSelectedDoesNothing) {
    CRecordingRemover remover;
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);
    EXPECT_FALSE(deleter.OnDeleteEntry(ShownNames(m_strFolder, {"a", "b"}), {}, question));
    EXPECT_FALSE(deleter.OnDeleteEntry(ShownNames(m_strFolder, {"a", "b"}), {2}, question)); // no such row
    EXPECT_FALSE(deleter.OnDeleteEntry(nullptr, {0}, question));                             // nothing shown
    EXPECT_TRUE(question.asked.empty());
    EXPECT_FALSE(deleter.IsDeleting());
    EXPECT_FALSE(m_doc.IsRefreshing());
    EXPECT_TRUE(remover.calls.empty());
}

// A mount point among the rows is refused as what it is, before the
// question and before anything is removed, whatever else is selected.
TEST_F(CEntryDeleterTest, AMountPointIsRefusedBeforeTheQuestion) {
    using EAction = CEntryDeleter::EAction;
    const std::vector<std::pair<EAction, std::string>> cases = {
        {EAction::Delete, "nothing was deleted."},
        {EAction::Trash, "nothing was moved to the trash."},
    };
    for (const auto& [action, said] : cases) {
        SCOPED_TRACE(said);
        auto shown = std::const_pointer_cast<SListing>(ShownNames(m_strFolder, {"a", "mnt", "b"}));
        shown->rows[1].mountPoint = true;
        CRecordingRemover remover;
        CEntryDeleter deleter(m_doc, remover, action);
        CAnsweringQuestion question(true);
        try {
            deleter.OnDeleteEntry(shown, {0, 1, 2}, question);
            ADD_FAILURE() << "not refused";
        } catch (const CFileException& error) {
            EXPECT_EQ(std::string(error.what()),
                      m_strFolder + "mnt is a mount point: another filesystem is mounted there; " + said);
            EXPECT_EQ(error.Path(), m_strFolder + "mnt");
        }
        EXPECT_TRUE(question.asked.empty());
        EXPECT_FALSE(deleter.IsDeleting());
        EXPECT_TRUE(remover.calls.empty());
        // The other rows alone go as ever.
        EXPECT_TRUE(deleter.OnDeleteEntry(shown, {0, 2}, question));
        ASSERT_TRUE(deleter.WaitOutcome().has_value());
        EXPECT_EQ(remover.calls.size(), 2u);
        (void)m_doc.WaitOutcome();
    }
}

// One question naming the full path of the first row given (the first the
// window shows), whatever else is selected. Yes removes every selected row
// in the order given and rescans once; No removes nothing and does not
// rescan. A row given twice counts once.
TEST_F(CEntryDeleterTest, OneQuestionThenEverySelectedRowInTheOrderGiven) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        CRecordingRemover remover;
        CEntryDeleter deleter(m_doc, remover);
        CAnsweringQuestion question(yes);

        EXPECT_EQ(
            deleter.OnDeleteEntry(ShownNames(m_strFolder, {"a", "b \xff", "c", "d"}), {3, 1, 3}, question),
            yes);
        EXPECT_EQ(question.asked, std::vector<std::string>{m_strFolder + "d"});
        ASSERT_EQ(question.questions.size(), 1u);
        EXPECT_EQ(question.questions[0].others, 1u);
        // The rows' sizes as shown, nothing added.
        EXPECT_EQ(question.questions[0].totalSize, 2 * 1000);
        const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
        if (yes) {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->state, EState::Finished);
            EXPECT_EQ(remover.calls, (std::vector<std::pair<std::string, std::string>>{
                                         {m_strFolder, "d"}, {m_strFolder, "b \xff"}}));
            EXPECT_EQ(outcome->firstRow, 1u);
            EXPECT_TRUE(m_doc.IsRefreshing());
            ASSERT_TRUE(m_doc.WaitOutcome().has_value());
        } else {
            EXPECT_FALSE(outcome.has_value());
            EXPECT_TRUE(remover.calls.empty());
            EXPECT_FALSE(m_doc.IsRefreshing());
        }
    }
}

// The question says "at least" when a selected row's size is short of what
// it holds: its walk was stopped, or something below it was unreadable.
TEST_F(CEntryDeleterTest, TheQuestionKnowsASizeShortOfWhatItHolds) {
    struct SCase {
        const char* what;
        bool complete;
        std::uint32_t unreadable;
        bool atLeast;
    };
    const SCase cases[] = {
        {"whole", true, 0, false},
        {"stopped", false, 0, true},
        {"unreadable below", true, 1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingRemover remover;
        CEntryDeleter deleter(m_doc, remover);
        CAnsweringQuestion question(false);
        auto shown = std::make_shared<SListing>(*ShownNames(m_strFolder, {"a", "b"}));
        shown->rows[1].complete = c.complete;
        shown->rows[1].unreadable = c.unreadable;
        deleter.OnDeleteEntry(std::move(shown), {0, 1}, question);
        ASSERT_EQ(question.questions.size(), 1u);
        EXPECT_EQ(question.questions[0].atLeast, c.atLeast);
    }
}

// The question keeps its first line and names, under it, what goes and that
// it goes for good: how many, the folders among them, and the room all of
// them take in the measure shown, for one entry as for many.
TEST(DeleteQuestionTest, NamesWhatGoesAndThatItGoesForGood) {
    struct SCase {
        std::size_t others, folders;
        TByteCount total;
        ESizeMeasure measure;
        const char* second; // the line after the first
        bool atLeast = false;
    };
    const SCase cases[] = {
        {0, 0, 3000, ESizeMeasure::Listing,
         "1 entry, 3k as listed, is deleted for good: it does not go to the trash and cannot be restored."},
        {0, 1, 3400000000, ESizeMeasure::Allocated,
         "1 folder with everything in it, 3.4G allocated, is deleted for good: it does not go to the trash "
         "and cannot be restored."},
        {1, 0, 2048, ESizeMeasure::Listing,
         "2 entries, 2k in all as listed, are deleted for good: they do not go to the trash and cannot be "
         "restored."},
        {3, 1, 3400000000, ESizeMeasure::Listing,
         "4 entries (1 folder with everything in it), 3.4G in all as listed, are deleted for good: they do "
         "not go to the trash and cannot be restored."},
        {2, 3, 999, ESizeMeasure::Allocated,
         "3 entries (3 folders with everything in them), 999 in all allocated, are deleted for good: they "
         "do not go to the trash and cannot be restored."},
        // A walk stopped in one of them, or a folder below that could not be read.
        {0, 1, 2048, ESizeMeasure::Listing,
         "1 folder with everything in it, at least 2k as listed, is deleted for good: it does not go to the "
         "trash and cannot be restored.",
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.second);
        SDeleteQuestion question;
        question.others = c.others;
        question.folders = c.folders;
        question.totalSize = c.total;
        question.measure = c.measure;
        question.atLeast = c.atLeast;
        EXPECT_EQ(DeleteQuestion("/home/ann/x", question),
                  std::string("Delete file(s) /home/ann/x...?\n") + c.second);
    }
}

// The room a delete freed is the filesystem's free space after less before,
// said as such whatever else happened meanwhile.
TEST(FreedSpaceTextTest, ComesFromTheFreeSpaceBeforeAndAfter) {
    const auto space = [](std::uint64_t free) {
        SDiskSpace disk;
        disk.freeBytes = free;
        disk.mountPoint = "/home";
        return std::optional<SDiskSpace>(disk);
    };
    struct SCase {
        std::optional<SDiskSpace> before, after;
        const char* text;
    };
    const SCase cases[] = {
        {space(1000000), space(1004096), "4k freed on /home"},
        {space(1000000), space(1000000), "no room freed on /home"},
        {space(3000000), space(1000000), "no room freed on /home (its free space fell by 2M)"},
        {std::nullopt, space(1000000), "the room freed on /home is not known"},
        {std::nullopt, std::nullopt, "the room freed is not known"},
    };
    for (const SCase& c : cases) {
        SDeleteOutcome outcome;
        outcome.before = c.before;
        outcome.after = c.after;
        EXPECT_EQ(FreedSpaceText(outcome), c.text);
    }
}

// The first failure ends the delete: the rows after it are not touched and
// the list is not rescanned. The failure is handed out as it was raised.
TEST_F(CEntryDeleterTest, TheFirstFailureEndsTheDeleteWithoutARescan) {
    CRecordingRemover remover;
    remover.failOn = "y";
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(ShownNames(m_strFolder, {"x", "y", "z"}), {0, 1, 2}, question));
    const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, EState::Failed);
    EXPECT_EQ(FailureText(*outcome), "Access to " + m_strFolder + "y was denied.");
    EXPECT_EQ(remover.calls.size(), 2u);
    EXPECT_FALSE(m_doc.IsRefreshing());
    EXPECT_FALSE(deleter.IsDeleting());
}

// The delete runs on a worker: while it runs its outcome is not due and a
// second Delete starts nothing; once it ends the outcome comes exactly once.
TEST_F(CEntryDeleterTest, WhileADeleteRunsNoOutcomeIsDueAndNoSecondOneStarts) {
    CRecordingRemover remover;
    remover.Hold();
    CEntryDeleter deleter(m_doc, remover);
    const auto shown = ShownNames(m_strFolder, {"x"});
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(shown, {0}, question));
    remover.WaitEntered();
    EXPECT_TRUE(deleter.IsDeleting());
    EXPECT_FALSE(deleter.TakeOutcome().has_value());
    EXPECT_FALSE(deleter.OnDeleteEntry(shown, {0}, question));
    EXPECT_EQ(question.asked.size(), 1u);
    remover.Release();
    ASSERT_TRUE(deleter.WaitOutcome().has_value());
    EXPECT_FALSE(deleter.TakeOutcome().has_value());
    EXPECT_EQ(remover.calls.size(), 1u);
    m_doc.WaitOutcome();
}

// Stop ends the delete between entries: what went stays gone and is
// counted, the rest stays, and the listing is refreshed to show what is left.
TEST_F(CEntryDeleterTest, StopEndsTheDeleteBetweenEntriesAndRescans) {
    CRecordingRemover remover;
    remover.Hold();
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(ShownNames(m_strFolder, {"x", "y", "z"}), {0, 1, 2}, question));
    remover.WaitEntered();
    EXPECT_EQ(deleter.Selected(), 3u);
    EXPECT_EQ(deleter.Progress(), 0u);
    deleter.Stop();
    remover.Release();
    const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, EState::Stopped);
    EXPECT_EQ(outcome->removed, 1u);
    EXPECT_EQ(outcome->selected, 3u);
    EXPECT_EQ(remover.calls.size(), 1u);
    EXPECT_TRUE(m_doc.IsRefreshing());
    m_doc.WaitOutcome();
}

// On disk: several rows of every kind go, by their exact bytes, and the
// rescan shows what is left.
TEST_F(CEntryDeleterTest, DeletesTheSelectedEntriesFromTheDisk) {
    m_tree.File("read-only", 10);
    m_tree.Mode("read-only", 0444);
    m_tree.File(".hidden", 10);
    m_tree.File("\xff\xfe", 10);
    m_tree.File("\\xFF\\xFE", 10); // the way the name above is shown
    m_tree.Folder("tree");
    m_tree.Folder("tree/sub");
    m_tree.File("tree/sub/x", 10);
    m_tree.Mode("tree/sub", 0500);
    m_tree.File("keep", 10);
    m_doc.OnRescan();
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    CTreeRemover remover;
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);

    ASSERT_TRUE(deleter.OnDeleteEntry(m_doc.ShownListing(),
                                      RowsNamed({"read-only", ".hidden", "\xff\xfe", "tree"}), question));
    const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, EState::Finished);
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    std::vector<std::string> left = ListedNames();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"\\xFF\\xFE", "keep"}));
}

// A row whose entry vanished since the listing ends the delete as not
// found; the rows after it stay on disk.
TEST_F(CEntryDeleterTest, ARowGoneSinceTheListingIsNotFound) {
    m_tree.File("first", 1000000); // the sizes give the row order
    m_tree.Folder("after");
    m_tree.File("after/x", 10);
    m_tree.File("gone", 100000); // listed, then removed
    m_doc.OnRescan();
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    ASSERT_EQ(::unlink(m_tree.Path("gone").c_str()), 0);
    CTreeRemover remover;
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);

    ASSERT_TRUE(deleter.OnDeleteEntry(m_doc.ShownListing(), RowsNamed({"first", "gone", "after"}), question));
    const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, EState::Failed);
    EXPECT_EQ(FailureText(*outcome), m_strFolder + "gone was not found.");
    struct stat status {};
    EXPECT_NE(::lstat(m_tree.Path("first").c_str(), &status), 0);
    EXPECT_EQ(::lstat(m_tree.Path("after/x").c_str(), &status), 0);
    EXPECT_FALSE(m_doc.IsRefreshing());
}

} // namespace

namespace {

// What a delete takes out goes into a new version of the walked tree, which
// the next listing from the tree shows; the listing shown and its tree stay
// as they were. Rows are found by their place in the tree, so two entries
// of one name never stand for each other.
TEST_F(CEntryDeleterTest, ADeleteMakesANewVersionAndLeavesTheShownTreeAlone) {
    m_tree.Folder("sub");
    m_tree.File("sub/a", 30000);
    m_tree.File("sub/b", 20000);
    m_tree.File("sub/c", 10000);
    m_doc.OnRescan();
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    const std::shared_ptr<const SListing> root = m_doc.ShownListing();
    ASSERT_TRUE(root->tree);
    const std::optional<std::uint32_t> sub = root->tree->FindFolder("sub");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(m_doc.ShowTreeFolder(*sub));
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
    const TByteCount subBefore = shown->tree->Folder(*sub).size;

    // a goes, then the remover fails on c: no rescan, the listing stays.
    CRecordingRemover remover;
    remover.failOn = "c";
    CEntryDeleter deleter(m_doc, remover);
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(shown, RowsNamed({"a", "c"}), question));
    const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->state, EState::Failed);
    EXPECT_FALSE(m_doc.IsRefreshing());
    EXPECT_EQ(m_doc.ShownListing(), shown);
    std::string names;
    shown->tree->ForEachEntry(*sub, [&](const STreeEntry& entry) {
        names += std::string(entry.name) + (entry.removed ? "- " : " ");
    });
    EXPECT_EQ(names.find("a-"), std::string::npos) << names;
    EXPECT_EQ(shown->tree->Folder(*sub).size, subBefore);

    // Up from sub, from the tree: the new version, without a.
    ASSERT_TRUE(m_doc.OnGoUp());
    ASSERT_TRUE(m_doc.WaitOutcome().has_value());
    const SListing& up = m_doc.GetListing();
    EXPECT_NE(up.tree, shown->tree);
    const TByteCount subAfter = subBefore - 30000 - static_cast<TByteCount>(m_doc.GetClusterSize());
    EXPECT_EQ(up.tree->Folder(*sub).size, subAfter);
    for (const SFolderEntry& row : up.rows) {
        if (up.Name(row) == "sub") {
            EXPECT_EQ(row.size, subAfter);
        }
    }
}

} // namespace
