#include "commands/EntryDeleter.h"
#include "commands/TavrinDoc.h"

#include "Subvolumes.h"
#include "TempTree.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/EntryIdentity.h"
#include "platform/ParallelWalker.h"
#include "platform/TreeRemover.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Passes every call on to a real walker and remembers the paths it walked.
class CCountingWalker : public IFolderWalker {
  public:
    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        return m_walker.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        m_walked.push_back(path);
        m_reused.push_back(control.reuse);
        return m_walker.ListFolder(path, control);
    }
    std::vector<std::string> m_walked;
    std::vector<std::optional<SEntryIdentity>> m_reused; // what each walk was told it need not read

  private:
    CParallelWalker m_walker{2};
};

class CYes : public IDeleteQuestion {
  public:
    bool AskToDelete(const SDeleteQuestion&) override { return true; }
};

// What a listing shows: each row's name and size, in list order.
std::vector<std::pair<std::string, TByteCount>> Rows(const SListing& listing) {
    std::vector<std::pair<std::string, TByteCount>> rows;
    for (const SFolderEntry& row : listing.rows)
        rows.emplace_back(std::string(listing.Name(row)), row.size);
    return rows;
}

class TreeNavigationTest : public ::testing::Test {
  protected:
    // root/ a/ b/ f1 (3000)
    //          f2 (500)
    //       f3 (20)
    //       bulk/ 40 files (most of the tree)
    TreeNavigationTest() {
        m_tree.Folder("a");
        m_tree.Folder("a/b");
        m_tree.File("a/b/f1", 3000);
        m_tree.File("a/f2", 500);
        m_tree.File("f3", 20);
        m_tree.Folder("bulk");
        for (int i = 0; i < 40; ++i)
            m_tree.File("bulk/" + std::to_string(i), i);
    }

    // The listing a fresh walk of relative gives.
    SListing Fresh(const std::string& relative) {
        CParallelWalker walker(2);
        return ComputeListing(m_tree.Path(relative), SRefreshServices{walker, m_disk, {}, nullptr});
    }

    SRefreshOutcome Open(CTavrinDoc& doc, const std::string& relative) {
        doc.OnOpenDocument(m_tree.Path(relative));
        return Wait(doc);
    }

    static SRefreshOutcome Wait(CTavrinDoc& doc) {
        auto outcome = doc.WaitOutcome();
        EXPECT_TRUE(outcome);
        EXPECT_EQ(outcome->state, SRefreshOutcome::EState::Finished) << outcome->failure;
        return *outcome;
    }

    // Lists a folder of the shown listing's tree, from the tree.
    static void Show(CTavrinDoc& doc, const std::string& relative) {
        EXPECT_TRUE(doc.ShowTreeFolder(Folder(doc, relative))) << relative;
        Wait(doc);
    }

    static std::uint32_t Folder(const CTavrinDoc& doc, const std::string& relative) {
        const auto folder = doc.GetListing().tree->FindFolder(relative);
        EXPECT_TRUE(folder) << relative;
        return folder.value_or(0);
    }

    CTempTree m_tree;
    CDiskSpaceQuery m_disk;
    CCountingWalker m_walker;
};

TEST_F(TreeNavigationTest, FoldersOfTheWalkedTreeListAsAFreshWalkWouldWithoutWalking) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "");
    ASSERT_TRUE(doc.GetListing().tree);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));

    ASSERT_TRUE(doc.ShowTreeFolder(Folder(doc, "a/b")));
    Wait(doc);
    EXPECT_EQ(doc.GetPath(), m_tree.Path("a/b") + "/");
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a/b")));
    EXPECT_EQ(doc.GetListing().total, Fresh("a/b").total);

    // Backspace inside the tree: the parent from the tree.
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(doc.GetPath(), m_tree.Path("a") + "/");
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a")));
    // The free space after " / " is the disk's at the moment it was asked,
    // which whatever else runs on the machine changes between two listings.
    const auto folderPart = [](const std::string& summary) { return summary.substr(0, summary.find(" / ")); };
    EXPECT_EQ(folderPart(doc.GetListing().summary), folderPart(Fresh("a").summary));
    EXPECT_EQ(m_walker.m_walked.size(), 1u);
}

TEST_F(TreeNavigationTest, GoingAboveTheRootWalksTheParentButNotTheTreeItHas) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "a");
    struct stat status {};
    ASSERT_EQ(::lstat(m_tree.Path("a").c_str(), &status), 0);
    // Were a/ walked again, the file below would count, not the tree's.
    m_tree.File("a/b/late", 1 << 20);
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(doc.GetPath(), m_tree.Root() + "/");
    ASSERT_EQ(m_walker.m_walked.size(), 2u);
    EXPECT_EQ(m_walker.m_reused[1], (SEntryIdentity{status.st_dev, status.st_ino}));
    std::remove(m_tree.Path("a/b/late").c_str());
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));
    // The whole tree is known again: down and up with no walk.
    ASSERT_TRUE(doc.ShowTreeFolder(Folder(doc, "a/b")));
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a/b")));
    EXPECT_EQ(m_walker.m_walked.size(), 2u);
}

TEST_F(TreeNavigationTest, AFolderReplacedSinceItWasWalkedIsWalkedAgain) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "a");
    ASSERT_EQ(std::rename(m_tree.Path("a").c_str(), m_tree.Path("old").c_str()), 0);
    m_tree.Folder("a");
    m_tree.File("a/new", 7000);
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));
    Show(doc, "a");
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a")));
}

TEST_F(TreeNavigationTest, ARescanInsideTheTreeKeepsTheFoldersAboveRight) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "");
    Show(doc, "a");
    m_tree.File("a/grown", 90000);
    doc.OnRescan();
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a")));
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));
    EXPECT_EQ(m_walker.m_walked.size(), 2u);
}

TEST_F(TreeNavigationTest, RescansKeepTheTreeToAFewWalks) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "");
    Show(doc, "a");
    for (int i = 0; i < 40; ++i) {
        doc.OnRescan();
        Wait(doc);
    }
    EXPECT_LE(doc.GetListing().tree->Walks(), 16u);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a")));
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));

    // Most of the tree walked again stands alone: going up is then cheap.
    Show(doc, "bulk");
    doc.OnRescan();
    Wait(doc);
    EXPECT_EQ(doc.GetListing().treeFolder, 0u);
    EXPECT_EQ(doc.GetListing().tree->Walks(), 1u);
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));
}

TEST_F(TreeNavigationTest, WhatADeleteRemovedLeavesTheTreeAndTheSumsAbove) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "");
    Show(doc, "a");
    CTreeRemover remover;
    CEntryDeleter deleter(doc, remover);
    CYes yes;
    const SListing& shown = doc.GetListing();
    std::size_t row = 0;
    while (row < shown.rows.size() && shown.Name(shown.rows[row]) != "b")
        ++row;
    ASSERT_TRUE(deleter.OnDeleteEntry(doc.ShownListing(), {row}, yes));
    const auto deleted = deleter.WaitOutcome();
    ASSERT_TRUE(deleted);
    ASSERT_EQ(deleted->state, SDeleteOutcome::EState::Finished);
    Wait(doc); // the rescan that checks the folder
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("a")));
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    EXPECT_EQ(Rows(doc.GetListing()), Rows(Fresh("")));
}

TEST_F(TreeNavigationTest, TheMeasureSwitchesFromTheTree) {
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "");
    doc.SetMeasure(ESizeMeasure::Allocated);
    Wait(doc);
    EXPECT_EQ(doc.GetListing().measure, ESizeMeasure::Allocated);
    EXPECT_NE(doc.GetListing().summary.find(" allocated in "), std::string::npos);
    EXPECT_EQ(m_walker.m_walked.size(), 1u);
    // f3 holds 20 bytes of data: a block or none (inline data), never 20.
    for (const SFolderEntry& row : doc.GetListing().rows) {
        if (doc.GetListing().Name(row) == "f3") {
            EXPECT_EQ(row.size % 512, 0u);
        }
    }
}

// A rescan of a folder in a subvolume (a device of its own, not a mount
// point) below the tree's root, by F5 where it is listed and by Rescan This
// Folder from above it, takes its place in the larger tree: going up lists
// that tree with the rescanned part in it, walking nothing, and every row
// still gives the identity the disk gives, so Delete acts on the very entry.
class SubvolumeRescanTest : public TreeNavigationTest {
  protected:
    SubvolumeRescanTest() : m_subvolumes(m_tree) {
        if (!m_subvolumes.Why().empty())
            return;
        // Most of the tree lies outside the subvolume, so that a walk of a
        // folder in it is a small part of the tree and joins it.
        for (int i = 0; i < 40; ++i)
            m_tree.File("mnt/plain/" + std::to_string(i), i);
    }

    // Whether the listing shown is the one a fresh walk of relative gives,
    // and each of its rows and the folder itself the identity on disk.
    void ExpectShownAsOnDisk(const CTavrinDoc& doc, const std::string& relative) {
        SCOPED_TRACE(relative);
        const SListing& shown = doc.GetListing();
        EXPECT_EQ(doc.GetPath(), m_tree.Path(relative) + "/");
        EXPECT_EQ(Rows(shown), Rows(Fresh(relative)));
        ASSERT_TRUE(shown.hasIdentity);
        EXPECT_EQ(shown.identity, ReadEntryIdentity(m_tree.Path(relative)));
        for (const SFolderEntry& row : shown.rows) {
            const std::string name(shown.Name(row));
            SCOPED_TRACE(name);
            ASSERT_TRUE(row.hasIdentity);
            EXPECT_EQ(shown.Identity(row), ReadEntryIdentity(m_tree.Path(relative + "/" + name)));
        }
    }

    CSubvolumes m_subvolumes;
};

TEST_F(SubvolumeRescanTest, F5OnAFolderInASubvolumeJoinsTheTreeAbove) {
    if (!m_subvolumes.Why().empty())
        GTEST_SKIP() << m_subvolumes.Why();
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "mnt");
    Show(doc, "sub/inside");
    m_tree.File("mnt/sub/inside/grown", 90000);
    doc.OnRescan();
    Wait(doc);
    ExpectShownAsOnDisk(doc, "mnt/sub/inside");
    EXPECT_NE(doc.GetListing().treeFolder, 0u) << "listed alone, not in the larger tree";
    EXPECT_EQ(doc.GetListing().tree->Walks(), 2u);

    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    ExpectShownAsOnDisk(doc, "mnt/sub");
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    ExpectShownAsOnDisk(doc, "mnt");
    // Down again, from the joined tree: the rows of the new walk's records.
    Show(doc, "sub/inside");
    ExpectShownAsOnDisk(doc, "mnt/sub/inside");
    EXPECT_EQ(m_walker.m_walked.size(), 2u) << "going up or down walked again";

    // Delete in the subvolume, as listed from the joined tree.
    Show(doc, "sub");
    CTreeRemover remover;
    CEntryDeleter deleter(doc, remover);
    CYes yes;
    const SListing& shown = doc.GetListing();
    std::size_t row = 0;
    while (row < shown.rows.size() && shown.Name(shown.rows[row]) != "inside")
        ++row;
    ASSERT_TRUE(deleter.OnDeleteEntry(doc.ShownListing(), {row}, yes));
    const auto deleted = deleter.WaitOutcome();
    ASSERT_TRUE(deleted);
    ASSERT_EQ(deleted->state, SDeleteOutcome::EState::Finished);
    EXPECT_FALSE(PathExists(m_tree.Path("mnt/sub/inside")));
    Wait(doc); // the rescan that checks the folder
    ExpectShownAsOnDisk(doc, "mnt/sub");
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    ExpectShownAsOnDisk(doc, "mnt");
    Show(doc, "sub");
    ExpectShownAsOnDisk(doc, "mnt/sub");
    EXPECT_EQ(m_walker.m_walked.size(), 3u);
}

// Going up from a subvolume's own folder walks the folder above without
// reading the subvolume again, and puts its tree in.
TEST_F(SubvolumeRescanTest, GoingUpFromASubvolumeTakesItsTreeIn) {
    if (!m_subvolumes.Why().empty())
        GTEST_SKIP() << m_subvolumes.Why();
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "mnt/sub");
    ASSERT_TRUE(doc.OnGoUp());
    Wait(doc);
    ExpectShownAsOnDisk(doc, "mnt");
    ASSERT_EQ(m_walker.m_walked.size(), 2u);
    EXPECT_EQ(m_walker.m_reused[1], ReadEntryIdentity(m_tree.Path("mnt/sub")));
    EXPECT_EQ(doc.GetListing().tree->Walks(), 2u);
    Show(doc, "sub/inside");
    ExpectShownAsOnDisk(doc, "mnt/sub/inside");
    EXPECT_EQ(m_walker.m_walked.size(), 2u);
}

TEST_F(SubvolumeRescanTest, RescanThisFolderOfASubvolumeKeepsTheListingAbove) {
    if (!m_subvolumes.Why().empty())
        GTEST_SKIP() << m_subvolumes.Why();
    CTavrinDoc doc(m_walker, m_disk);
    Open(doc, "mnt");
    m_tree.File("mnt/sub/grown", 90000);
    for (const char* folder : {"sub", "sub/inside"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(doc.RescanTreeFolder(Folder(doc, folder)));
        Wait(doc);
        ExpectShownAsOnDisk(doc, "mnt");
    }
    EXPECT_EQ(doc.GetListing().tree->Walks(), 3u);
    Show(doc, "sub");
    ExpectShownAsOnDisk(doc, "mnt/sub");
    Show(doc, "sub/inside");
    ExpectShownAsOnDisk(doc, "mnt/sub/inside");
    EXPECT_EQ(m_walker.m_walked.size(), 3u);
}

} // namespace
