#include "commands/EntryDeleter.h"

#include "TempTree.h"
#include "analysis/FileException.h"
#include "commands/TavrinDoc.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/SequentialWalker.h"
#include "platform/TreeRemover.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using EState = SDeleteOutcome::EState;

// A list of names with a selection, nothing more.
class CSelectionList : public IListControl {
  public:
    CSelectionList(std::vector<std::string> names, std::set<int> selected)
        : m_names(std::move(names)), m_selected(std::move(selected)) {}

    int GetNextSelected(int start) const override {
        const auto next = m_selected.upper_bound(start);
        return next == m_selected.end() ? -1 : *next;
    }
    std::string GetItemText(int row, int subItem) const override {
        return subItem == 0 && row >= 0 && row < GetItemCount() ? m_names[static_cast<std::size_t>(row)]
                                                                : std::string();
    }
    int GetItemCount() const override { return static_cast<int>(m_names.size()); }
    void DeleteAllItems() override {}
    int InsertItem(int, const std::string&, std::intptr_t) override { return -1; }
    bool SetItemText(int, int, const std::string&) override { return false; }
    void SortItems(CompareFunction, std::intptr_t) override {}
    void EnsureVisible(int) override {}
    void SelectAndFocus(int) override {}
    std::intptr_t GetItemData(int) const override { return 0; }

  private:
    std::vector<std::string> m_names;
    std::set<int> m_selected;
};

class CAnsweringQuestion : public IDeleteQuestion {
  public:
    explicit CAnsweringQuestion(bool yes) : m_bYes(yes) {}
    bool AskToDelete(const std::string& fullPath) override {
        asked.push_back(fullPath);
        return m_bYes;
    }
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
    CSelectionList list({"a", "b"}, {});
    CAnsweringQuestion question(true);
    EXPECT_FALSE(deleter.OnDeleteEntry(list, question));
    EXPECT_TRUE(question.asked.empty());
    EXPECT_FALSE(deleter.IsDeleting());
    EXPECT_FALSE(m_doc.IsRefreshing());
    EXPECT_TRUE(remover.calls.empty());
}

// One question naming the first selected row's full path, whatever else is
// selected. Yes removes every selected row in row order and rescans once;
// No removes nothing and does not rescan.
TEST_F(CEntryDeleterTest, OneQuestionThenEverySelectedRowInRowOrder) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        CRecordingRemover remover;
        CEntryDeleter deleter(m_doc, remover);
        CSelectionList list({"a", "b \xff", "c", "d"}, {3, 1});
        CAnsweringQuestion question(yes);

        EXPECT_EQ(deleter.OnDeleteEntry(list, question), yes);
        EXPECT_EQ(question.asked, std::vector<std::string>{m_strFolder + "b \xff"});
        const std::optional<SDeleteOutcome> outcome = deleter.WaitOutcome();
        if (yes) {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->state, EState::Finished);
            EXPECT_EQ(remover.calls, (std::vector<std::pair<std::string, std::string>>{
                                         {m_strFolder, "b \xff"}, {m_strFolder, "d"}}));
            EXPECT_TRUE(m_doc.IsRefreshing());
            ASSERT_TRUE(m_doc.WaitOutcome().has_value());
        } else {
            EXPECT_FALSE(outcome.has_value());
            EXPECT_TRUE(remover.calls.empty());
            EXPECT_FALSE(m_doc.IsRefreshing());
        }
    }
    EXPECT_EQ(DeleteQuestion("/home/ann/x"), "Delete file(s) /home/ann/x...?\n");
}

// The first failure ends the delete: the rows after it are not touched and
// the list is not rescanned. The failure is handed out as it was raised.
TEST_F(CEntryDeleterTest, TheFirstFailureEndsTheDeleteWithoutARescan) {
    CRecordingRemover remover;
    remover.failOn = "y";
    CEntryDeleter deleter(m_doc, remover);
    CSelectionList list({"x", "y", "z"}, {0, 1, 2});
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(list, question));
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
    CSelectionList list({"x"}, {0});
    CAnsweringQuestion question(true);
    ASSERT_TRUE(deleter.OnDeleteEntry(list, question));
    remover.WaitEntered();
    EXPECT_TRUE(deleter.IsDeleting());
    EXPECT_FALSE(deleter.TakeOutcome().has_value());
    EXPECT_FALSE(deleter.OnDeleteEntry(list, question));
    EXPECT_EQ(question.asked.size(), 1u);
    remover.Release();
    ASSERT_TRUE(deleter.WaitOutcome().has_value());
    EXPECT_FALSE(deleter.TakeOutcome().has_value());
    EXPECT_EQ(remover.calls.size(), 1u);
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
    CTreeRemover remover;
    CEntryDeleter deleter(m_doc, remover);
    CSelectionList list({"read-only", "keep", ".hidden", "\xff\xfe", "tree"}, {0, 2, 3, 4});
    CAnsweringQuestion question(true);

    ASSERT_TRUE(deleter.OnDeleteEntry(list, question));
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
    m_tree.File("first", 10);
    m_tree.Folder("after");
    m_tree.File("after/x", 10);
    CTreeRemover remover;
    CEntryDeleter deleter(m_doc, remover);
    CSelectionList list({"first", "gone", "after"}, {0, 1, 2});
    CAnsweringQuestion question(true);

    ASSERT_TRUE(deleter.OnDeleteEntry(list, question));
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
