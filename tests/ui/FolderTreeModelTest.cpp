#include "ui/FolderTreeModel.h"

#include "analysis/SizeText.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 7;
constexpr TByteCount kCluster = 100;

// root/
//   small/    one file of 10 bytes, 64 blocks (a big allocation)
//   big/      one file of 5000 bytes, 1 block; and big/inner/ (empty)
//   mnt/      a mount point
//   lost/     could not be opened
//   "a" and "b": two empty folders of equal size, so the names settle
//   a file, which is no folder of the pane
std::shared_ptr<CFolderTree> BuildTree() {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    {
        CTreeBuilder::CFolderWriter writer(builder);
        writer.Begin(0);
        writer.AddDots(2);
        writer.AddFolder("small");
        writer.AddFolder("big");
        writer.AddFolder("mnt", true);
        writer.AddFolder("lost");
        writer.AddFolder("b");
        writer.AddFolder("a");
        writer.AddStatus("file", ETreeKind::File, 9000, 20, kStart, 30, 1, kDevice);
        const std::uint32_t first = writer.End(true);
        writer.Begin(first); // small
        writer.AddDots(2);
        writer.AddStatus("f", ETreeKind::File, 10, 64, kStart, 31, 1, kDevice);
        writer.End(true);
        writer.Begin(first + 1); // big
        writer.AddDots(2);
        writer.AddStatus("g", ETreeKind::File, 5000, 1, kStart, 32, 1, kDevice);
        writer.AddFolder("inner");
        const std::uint32_t inner = writer.End(true);
        writer.Begin(inner);
        writer.AddDots(2);
        writer.End(true);
        builder.MarkUnreadable(first + 3);
        for (const std::uint32_t empty : {first + 4, first + 5}) {
            writer.Begin(empty);
            writer.AddDots(2);
            writer.End(true);
        }
    }
    return builder.Finish();
}

std::vector<std::string> ChildNames(const CFolderTreeModel& model, const QModelIndex& parent) {
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.push_back(
            model.index(row, CFolderTreeModel::NameColumn, parent).data().toString().toStdString());
    return names;
}

// Sub-folders come largest first by the measure the model shows, equal
// sizes by name; a mount point and an unreadable folder are leaves, and
// files are not in the pane.
TEST(FolderTreeModelTest, FoldersComeLargestFirstByTheMeasure) {
    const auto tree = BuildTree();
    CFolderTreeModel listing(tree, "/r/", ESizeMeasure::Listing);
    const QModelIndex root = listing.index(0, CFolderTreeModel::NameColumn);
    EXPECT_EQ(listing.rowCount(), 1);
    EXPECT_EQ(root.data().toString(), "/r/");
    EXPECT_EQ(root.siblingAtColumn(CFolderTreeModel::SizeColumn).data().toString().toStdString(),
              FormatSize(tree->Folder(0).size));
    // lost (0 + nothing) and mnt (0) have no total; a and b two clusters.
    EXPECT_EQ(ChildNames(listing, root), (std::vector<std::string>{"big", "small", "a", "b", "lost", "mnt"}));
    const QModelIndex big = listing.index(0, CFolderTreeModel::NameColumn, root);
    EXPECT_EQ(ChildNames(listing, big), (std::vector<std::string>{"inner"}));

    // By blocks, small's 64 blocks pass big's one.
    CFolderTreeModel allocated(tree, "/r/", ESizeMeasure::Allocated);
    const QModelIndex top = allocated.index(0, CFolderTreeModel::NameColumn);
    const std::vector<std::string> names = ChildNames(allocated, top);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "small");
    const QModelIndex small = allocated.index(0, CFolderTreeModel::SizeColumn, top);
    EXPECT_EQ(small.data().toString().toStdString(), FormatSize(tree->Folder(1).allocated));

    // The folders' indices are the order they were added in.
    const std::vector<std::pair<std::uint32_t, std::string>> leaves = {{3, "mnt"}, {4, "lost"}};
    for (const auto& [folder, leaf] : leaves) {
        SCOPED_TRACE(leaf);
        const QModelIndex at = listing.IndexOf(folder);
        ASSERT_TRUE(at.isValid());
        EXPECT_EQ(at.data().toString().toStdString(), leaf);
        EXPECT_FALSE(listing.hasChildren(at));
        EXPECT_FALSE(at.data(Qt::ToolTipRole).toString().isEmpty());
    }
}

// Children are gathered only for the folders a view opens: finding a deep
// folder gathers the folders on its way, nothing else.
TEST(FolderTreeModelTest, GathersOnlyWhatIsOpened) {
    CTreeBuilder builder(kStart, kDevice, kCluster);
    constexpr std::uint32_t kWide = 2000;
    std::uint32_t deepest = 0;
    {
        CTreeBuilder::CFolderWriter writer(builder);
        writer.Begin(0);
        for (std::uint32_t i = 0; i < kWide; ++i)
            writer.AddFolder("f" + std::to_string(i));
        const std::uint32_t first = writer.End(true);
        std::uint32_t at = first;
        for (std::uint32_t i = 1; i < kWide; ++i) {
            writer.Begin(first + i);
            writer.End(true);
        }
        for (int level = 0; level < 5; ++level) {
            writer.Begin(at);
            writer.AddFolder("down");
            at = writer.End(true);
        }
        writer.Begin(at);
        writer.End(true);
        deepest = at;
    }
    const std::shared_ptr<const CFolderTree> tree = builder.Finish();
    CFolderTreeModel model(tree, "/w/", ESizeMeasure::Listing);
    EXPECT_TRUE(model.GatheredFolders().empty());
    const QModelIndex deep = model.IndexOf(deepest);
    ASSERT_TRUE(deep.isValid());
    EXPECT_EQ(model.FolderOf(deep), deepest);
    EXPECT_EQ(deep.data().toString(), "down");
    // The root, f0 and the four "down" above the deepest.
    EXPECT_EQ(model.GatheredFolders().size(), 6u);
    // Walking back up by parent() reaches the top item.
    int depth = 0;
    for (QModelIndex up = deep; up.isValid(); up = model.parent(up))
        ++depth;
    EXPECT_EQ(depth, 7);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), static_cast<int>(kWide));
}

// A deleted folder leaves the pane once the model is made again; the old
// model knows it no longer matches. Qt's model checks pass throughout.
TEST(FolderTreeModelTest, PassesTheModelTesterAndNoticesADelete) {
    const auto tree = BuildTree();
    auto model = std::make_unique<CFolderTreeModel>(tree, "/r/", ESizeMeasure::Listing);
    {
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QTreeView view;
        view.setModel(model.get());
        view.expandAll();
    }
    EXPECT_TRUE(model->Matches(tree, ESizeMeasure::Listing));
    EXPECT_FALSE(model->Matches(tree, ESizeMeasure::Allocated));
    const std::shared_ptr<const CFolderTree> removed = CFolderTree::WithRemoved(*tree, 0, {1}); // big
    EXPECT_FALSE(model->Matches(removed, ESizeMeasure::Listing));
    EXPECT_TRUE(model->Matches(tree, ESizeMeasure::Listing));
    CFolderTreeModel again(removed, "/r/", ESizeMeasure::Listing);
    EXPECT_EQ(ChildNames(again, again.index(0, 0)),
              (std::vector<std::string>{"small", "a", "b", "lost", "mnt"}));
    EXPECT_FALSE(again.IndexOf(2).isValid());
}

} // namespace
