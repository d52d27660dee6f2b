// The tree pane and what comes of a walk's tree in the window: the folders
// with their sizes, a folder chosen in the pane, Backspace inside the tree,
// the allocated measure, the marks of links, hard links and mount points,
// and the line that says when what is shown was walked.

#include "app/WindowFixture.h"

#include "analysis/FolderTree.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"
#include "shell/CommandIds.h"
#include "ui/FolderTreeModel.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"

#include <QAction>
#include <QSplitter>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// The window's walker, counted: a listing read from the tree walks nothing.
class CCountingWalker : public IFolderWalker {
  public:
    explicit CCountingWalker(IFolderWalker& walker) : m_walker(walker) {}
    std::atomic<int> m_nWalks{0};

    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        ++m_nWalks;
        return m_walker.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        ++m_nWalks;
        return m_walker.ListFolder(path, control);
    }

  private:
    IFolderWalker& m_walker;
};

class CTreePaneTest : public CWindowTest {
  protected:
    // root/
    //   big/        two files, and big/deep/ with one
    //   small/      one file
    //   top.txt
    void BuildFixture() {
        m_tree.Folder("big");
        m_tree.File("big/one", 40000);
        m_tree.File("big/two", 30000);
        m_tree.Folder("big/deep");
        m_tree.File("big/deep/x", 20000);
        m_tree.Folder("small");
        m_tree.File("small/s", 100);
        m_tree.File("top.txt", 5);
    }

    void StartOn(const std::string& path) {
        m_pApp = std::make_unique<CTavrinApp>(m_walker2, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
        Start({path});
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    CLeftView& Pane() const { return Frame()->TreeView(); }
    CFolderTreeModel& Model() const { return *Pane().TreeModel(); }

    // The names and size texts of folder's children in the pane, in order.
    std::vector<std::pair<std::string, std::string>> PaneChildren(const QModelIndex& folder) const {
        std::vector<std::pair<std::string, std::string>> children;
        for (int row = 0; row < Model().rowCount(folder); ++row) {
            const QModelIndex name = Model().index(row, CFolderTreeModel::NameColumn, folder);
            children.emplace_back(
                name.data().toString().toStdString(),
                name.siblingAtColumn(CFolderTreeModel::SizeColumn).data().toString().toStdString());
        }
        return children;
    }

    // The list's rows as name, attr, size and modified texts.
    std::vector<std::vector<std::string>> ListTexts() const {
        IListControl& list = Frame()->ListView().List();
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < list.GetItemCount(); ++row)
            rows.push_back({list.GetItemText(row, 0), list.GetItemText(row, 1), list.GetItemText(row, 2),
                            list.GetItemText(row, 3)});
        return rows;
    }
    std::string ListAttr(const std::string& name) const {
        for (const auto& row : ListTexts())
            if (row[0] == name)
                return row[1];
        ADD_FAILURE() << name << " is not listed";
        return {};
    }

    // The texts a walk of path, made now, would show.
    std::vector<std::vector<std::string>> WalkedTexts(const std::string& path, SListing& listing) {
        const SRefreshServices services{m_walker2, m_disk,  {},
                                        nullptr,   nullptr, m_pApp->Document().GetMeasure()};
        listing = ComputeListing(path, services);
        std::vector<std::vector<std::string>> rows;
        for (const SFolderEntry& row : listing.rows)
            rows.push_back({std::string(listing.Name(row)), RowAttrText(row), FormatSize(row.size),
                            RowModifiedText(row)});
        return rows;
    }

    // Makes folder (a relative path in the tree) current in the pane and
    // presses Enter there; waits for its listing.
    void ChooseInPane(const std::string& relative) {
        const std::optional<std::uint32_t> folder = Model().Tree()->FindFolder(relative);
        ASSERT_TRUE(folder.has_value()) << relative;
        Frame()->ShowTreePane(true);
        ASSERT_TRUE(GiveFocus(Pane()));
        Pane().setCurrentIndex(Model().IndexOf(*folder));
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        QTest::keyClick(&Pane(), Qt::Key_Return);
        WaitFor(ended);
        ASSERT_EQ(ended.count(), 1);
    }

    CCountingWalker m_walker2{m_walker};
};

// The pane shows the walked folder and its sub-folders with the sizes the
// list gives them, largest first, and is opened on the listed folder.
TEST_F(CTreePaneTest, ShowsTheFoldersWithTheirSizesOpenedOnTheListedFolder) {
    BuildFixture();
    StartOn(m_tree.Root());
    ASSERT_NE(Pane().TreeModel(), nullptr);
    const QModelIndex top = Model().index(0, CFolderTreeModel::NameColumn);
    EXPECT_EQ(top.data().toString().toStdString(), m_tree.Root() + "/");
    EXPECT_EQ(Pane().currentIndex(), top);
    EXPECT_TRUE(Pane().isExpanded(top));
    // The pane's sizes are the list's texts of the same folders.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& row : ListTexts())
        if (row[1] == "d")
            listed.emplace_back(row[0], row[2]);
    EXPECT_EQ(PaneChildren(top), listed);
    EXPECT_EQ(PaneChildren(top).front().first, "big");
    EXPECT_EQ(PaneChildren(top).size(), 2u);

    // Opened again on a folder listed below: its parents are expanded and
    // it is the current one.
    ChooseInPane("big/deep");
    const QModelIndex deep = Model().IndexOf(*Model().Tree()->FindFolder("big/deep"));
    EXPECT_EQ(Pane().currentIndex().siblingAtColumn(0), deep);
    EXPECT_TRUE(Pane().isExpanded(deep.parent()));
    EXPECT_TRUE(Pane().selectionModel()->isSelected(deep));
}

// A folder chosen in the pane shows what a walk of it would show, with no
// walk, and the status line says when the walk was; the focus stays in the
// pane. Backspace then lists the parent from the tree too; a rescan walks.
TEST_F(CTreePaneTest, ChoosingAFolderAndGoingUpListFromTheTree) {
    BuildFixture();
    StartOn(m_tree.Root());
    ASSERT_EQ(m_walker2.m_nWalks, 1);
    ChooseInPane("big/deep");
    EXPECT_EQ(m_walker2.m_nWalks, 1);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("big/deep") + "/");
    EXPECT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Pane()));

    // The rows are those of a walk made now, the summary's counts too,
    // followed by when the tree was walked; the pane's current folder is
    // the listed one.
    auto expectListedFromTree = [&](const std::string& relative) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path(relative) + "/");
        SListing walked;
        EXPECT_EQ(ListTexts(), WalkedTexts(m_tree.Path(relative), walked));
        const std::string message = Frame()->MessageText().toStdString();
        EXPECT_THAT(message, ::testing::StartsWith(walked.summary.substr(0, walked.summary.find(" / "))));
        const std::string walkedAt = FormatModifiedTime(m_pApp->Document().GetListing().walkedAt);
        const std::string today = FormatModifiedTime(std::time(nullptr));
        const std::size_t space = walkedAt.find(' ');
        const bool sameDay = today.compare(0, space, walkedAt, 0, space) == 0;
        EXPECT_THAT(message, ::testing::EndsWith(" (walked " +
                                                 (sameDay ? walkedAt.substr(space + 1) : walkedAt) + ")"));
        EXPECT_EQ(Pane().CurrentFolder(), Model().Tree()->FindFolder(relative));
        --m_walker2.m_nWalks; // the comparison's own walk
    };
    expectListedFromTree("big/deep");
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QTest::keyClick(Frame(), Qt::Key_Backspace);
    WaitFor(ended);
    expectListedFromTree("big");
    EXPECT_EQ(m_walker2.m_nWalks, 1);

    RunAndWait(ID_RESCAN);
    EXPECT_EQ(m_walker2.m_nWalks, 2);
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::Not(::testing::HasSubstr("(walked")));
}

// The list's Items column counts the entries below each folder, from a walk
// and from the tree alike, and Share gives each row's part of the total; a
// sort lasts until the next listing, which comes in its own order.
TEST_F(CTreePaneTest, ItemsAndSharesOfTheListFromAWalkAndFromTheTree) {
    BuildFixture();
    StartOn(m_tree.Root());
    CListingModel& model = Frame()->ListView().Model();
    auto column = [&](int which) {
        std::map<std::string, std::string> texts;
        for (int row = 0; row < model.GetItemCount(); ++row)
            texts[model.GetItemText(row, 0)] = model.GetItemText(row, which);
        return texts;
    };
    using TTexts = std::map<std::string, std::string>;
    EXPECT_EQ(column(CListingModel::ItemsColumn), (TTexts{{"big", "4"}, {"small", "1"}, {"top.txt", ""}}));
    const SListing& shown = *model.Shown();
    TTexts shares;
    for (const SFolderEntry& row : shown.rows) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f%%",
                      std::round(1000.0 * static_cast<double>(row.size) / static_cast<double>(shown.total)) /
                          10);
        shares[std::string(shown.Name(row))] = text;
    }
    EXPECT_EQ(column(CListingModel::ShareColumn), shares);

    // By the counts, fewest first, the file without one last.
    model.sort(CListingModel::ItemsColumn, Qt::AscendingOrder);
    std::vector<std::string> byItems;
    for (int row = 0; row < model.GetItemCount(); ++row)
        byItems.push_back(model.GetItemText(row, 0));
    EXPECT_EQ(byItems, (std::vector<std::string>{"small", "big", "top.txt"}));

    model.sort(CListingModel::NameColumn, Qt::DescendingOrder);
    ASSERT_EQ(model.GetItemText(0, 0), "top.txt");
    EXPECT_EQ(model.GetItemText(0, CListingModel::ItemsColumn), "");
    ChooseInPane("big");
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(model.GetItemText(0, 0), "one"); // largest first again
    EXPECT_EQ(column(CListingModel::ItemsColumn), (TTexts{{"deep", "1"}, {"one", ""}, {"two", ""}}));
}

// Moving through the pane with the keys lists the folder the user rests on,
// after a short delay, not each one passed over.
TEST_F(CTreePaneTest, KeysMoveThroughThePaneAndListWhereTheyRest) {
    BuildFixture();
    StartOn(m_tree.Root());
    Frame()->ShowTreePane(true);
    QTest::keyClick(Frame(), Qt::Key_F6);
    ASSERT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Pane()));
    QSignalSpy chosen(&Pane(), &CLeftView::FolderChosen);
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QTest::keyClick(&Pane(), Qt::Key_Down); // big
    QTest::keyClick(&Pane(), Qt::Key_Down); // small
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("small") + "/");
    EXPECT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Pane()));
    EXPECT_EQ(m_walker2.m_nWalks, 1);
    // A listing arriving moves the pane's current folder without choosing.
    QTest::qWait(CLeftView::kChooseDelayMs * 2);
    EXPECT_EQ(chosen.count(), 1);
}

// Allocated Sizes lists the folder again by blocks: the list, the summary
// and the pane follow, and the command carries its check mark.
TEST_F(CTreePaneTest, AllocatedSizesSwitchTheListTheSummaryAndThePane) {
    BuildFixture();
    StartOn(m_tree.Root());
    QAction* command = Frame()->CommandAction(ID_VIEW_ALLOCATED);
    ASSERT_NE(command, nullptr);
    Frame()->UpdateCommands();
    EXPECT_FALSE(command->isChecked());
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::Not(::testing::HasSubstr(" allocated in ")));

    RunAndWait(ID_VIEW_ALLOCATED);
    EXPECT_TRUE(command->isChecked());
    EXPECT_EQ(m_pApp->Document().GetListing().measure, ESizeMeasure::Allocated);
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::HasSubstr(" allocated in 3 files"));
    const std::shared_ptr<const CFolderTree> tree = Model().Tree();
    const std::uint32_t big = *tree->FindFolder("big");
    EXPECT_EQ(Model().Measure(), ESizeMeasure::Allocated);
    const QModelIndex bigSize = Model().IndexOf(big).siblingAtColumn(CFolderTreeModel::SizeColumn);
    EXPECT_EQ(bigSize.data().toString().toStdString(), FormatSize(tree->Folder(big).allocated));
    SListing walked;
    EXPECT_EQ(ListTexts(), WalkedTexts(m_tree.Root(), walked));
    EXPECT_EQ(ListTexts().front()[2], FormatSize(tree->Folder(big).allocated));

    RunAndWait(ID_VIEW_ALLOCATED);
    EXPECT_FALSE(command->isChecked());
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::HasSubstr(" in 3 files"));
    EXPECT_EQ(
        Model().IndexOf(big).siblingAtColumn(CFolderTreeModel::SizeColumn).data().toString().toStdString(),
        FormatSize(tree->Folder(big).size));
}

// A link, a file of two hard links and a mount point carry their marks in
// Attr, with a tooltip saying what they mean; the mount point is a marked
// leaf of the pane.
TEST_F(CTreePaneTest, LinksHardLinksAndMountPointsAreMarked) {
    m_tree.File("plain", 10);
    m_tree.File("twice", 10);
    ASSERT_EQ(::link(m_tree.Path("twice").c_str(), m_tree.Path("again").c_str()), 0);
    m_tree.Link("link", "plain");
    m_tree.Folder("folder");
    m_tree.Folder("mnt");
    const bool mounted = m_tree.MountTmpfs("mnt");
    StartOn(m_tree.Root());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"plain", ""}, {"twice", "h"}, {"again", "h"}, {"link", "l"}, {"folder", "d"}};
    for (const auto& [name, attr] : expected)
        EXPECT_EQ(ListAttr(name), attr) << name;
    const CListingModel& list = Frame()->ListView().Model();
    auto tooltip = [&](const std::string& name) {
        for (int row = 0; row < list.rowCount(); ++row)
            if (list.GetItemText(row, 0) == name)
                return list.index(row, CListingModel::AttrColumn)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .toStdString();
        return std::string();
    };
    EXPECT_THAT(tooltip("link"), ::testing::HasSubstr("symbolic link"));
    EXPECT_THAT(tooltip("twice"), ::testing::HasSubstr("hard links"));
    EXPECT_EQ(tooltip("plain"), "");
    if (!mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here: the mount point's mark is not checked";
    EXPECT_EQ(ListAttr("mnt"), "dm");
    EXPECT_THAT(tooltip("mnt"), ::testing::HasSubstr("mounted"));
    const QModelIndex top = Model().index(0, 0);
    for (int row = 0; row < Model().rowCount(top); ++row) {
        const QModelIndex at = Model().index(row, 0, top);
        if (at.data().toString() == "mnt") {
            EXPECT_FALSE(Model().hasChildren(at));
            EXPECT_THAT(at.data(Qt::ToolTipRole).toString().toStdString(), ::testing::HasSubstr("mounted"));
        }
    }
}

// View, Folder Tree (F9) opens and shuts the pane, which starts shut; the
// check mark follows, shutting it while it has the focus gives the focus to
// the list, and a shut pane chooses nothing.
TEST_F(CTreePaneTest, TheViewCommandShowsAndHidesThePane) {
    BuildFixture();
    StartOn(m_tree.Root());
    QSplitter* splitter = Frame()->findChild<QSplitter*>("splitter");
    ASSERT_NE(splitter, nullptr);
    QAction* command = Frame()->CommandAction(ID_VIEW_FOLDER_TREE);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(splitter->sizes().value(0), 0);
    EXPECT_FALSE(command->isChecked());

    Frame()->ExecuteCommand(ID_VIEW_FOLDER_TREE);
    EXPECT_GT(splitter->sizes().value(0), 0);
    EXPECT_GT(Pane().width(), 0);
    EXPECT_TRUE(command->isChecked());
    EXPECT_GT(splitter->sizes().value(1), splitter->sizes().value(0));

    QTest::keyClick(Frame(), Qt::Key_F6);
    ASSERT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Pane()));
    QTest::keyClick(Frame(), Qt::Key_F9);
    EXPECT_EQ(splitter->sizes().value(0), 0);
    EXPECT_FALSE(command->isChecked());
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());

    // F6 still reaches the shut pane, but keys there list nothing the user
    // cannot see.
    QSignalSpy chosen(&Pane(), &CLeftView::FolderChosen);
    QTest::keyClick(Frame(), Qt::Key_F6);
    ASSERT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Pane()));
    QTest::keyClick(&Pane(), Qt::Key_Down);
    QTest::keyClick(&Pane(), Qt::Key_Return);
    QTest::qWait(CLeftView::kChooseDelayMs * 2);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Root() + "/");
}

} // namespace
