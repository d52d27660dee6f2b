#include "app/ExportInProcess.h"
#include "app/WindowFixture.h"

#include <gmock/gmock.h>

#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "shell/CommandIds.h"
#include "ui/CutTextTips.h"
#include "ui/FolderTreeModel.h"
#include "ui/FrameLayout.h"
#include "ui/GoneDlg.h"
#include "ui/LargestDlg.h"
#include "ui/LeftView.h"
#include "ui/TreemapView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QToolTip>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace {

using ::testing::HasSubstr;

class CLayoutWindowTest : public CWindowTest {
  protected:
    // The window is closed as the user closes it, and the next run of the
    // program starts over the same profile.
    void CloseAndStartAgain(const std::vector<std::string>& arguments) {
        Frame()->close();
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
        Start(arguments);
    }

    CListingModel& Model() const { return Frame()->ListView().Model(); }

    int RowOf(const std::string& name) const {
        for (int row = 0; row < Model().GetItemCount(); ++row)
            if (Model().GetItemText(row, CListingModel::NameColumn) == name)
                return row;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }

    QString Cell(const std::string& name, int column, int role) const {
        return Model().index(RowOf(name), column).data(role).toString();
    }

    // What the tooltip says when the pointer rests on index in view.
    static std::string TipAt(QAbstractItemView& view, const QModelIndex& index) {
        // A tooltip hides after a moment: the last one must be gone first.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        view.scrollTo(index);
        const QPoint at = view.visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    }

    // Writes bytes of real data, so that the file takes them on disk.
    void DenseFile(const std::string& relative, std::size_t bytes) {
        std::ofstream out(m_tree.Path(relative), std::ios::binary);
        out << std::string(bytes, 'x');
        out.close();
        ASSERT_TRUE(out);
        const int fd = ::open(m_tree.Path(relative).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fsync(fd); // the blocks are allocated now, not at write-back
        ::close(fd);
    }

    static void WriteProfile(const std::string& text) {
        CProfile::RemoveProfile();
        const std::string path = CProfile::FilePath();
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        std::ofstream(path) << text;
    }
};

// The measure, the panes, the column widths and the window's place and size
// are what the next start shows.
TEST_F(CLayoutWindowTest, TheLayoutIsRestoredAtTheNextStart) {
    m_tree.Folder("sub");
    m_tree.File("sub/a", 5000);
    m_tree.File("b", 100);
    Start({m_tree.Root()});
    RunAndWait(ID_VIEW_ALLOCATED);
    ASSERT_EQ(Model().Shown()->measure, ESizeMeasure::Allocated);
    Frame()->ExecuteCommand(ID_VIEW_TREEMAP);
    ASSERT_TRUE(Frame()->IsTreemapShown());
    Frame()->resize(700, 460);
    Frame()->move(24, 36);
    QApplication::processEvents();
    Frame()->ShowTreePane(true);
    const QList<int> panes = Frame()->PaneSplitter().sizes();
    Frame()->PaneSplitter().setSizes({170, panes.value(0) + panes.value(1) - 170});
    const QList<int> list = Frame()->ListSplitter().sizes();
    Frame()->ListSplitter().setSizes({list.value(0) + list.value(1) - 150, 150});
    const std::vector<int> widths = {210, 44, 101, 150, 77, 66};
    Frame()->ListView().SetColumnWidths(widths);
    const QList<int> listSizes = Frame()->ListSplitter().sizes();

    CloseAndStartAgain({m_tree.Root()});
    EXPECT_EQ(m_pApp->Document().GetMeasure(), ESizeMeasure::Allocated);
    EXPECT_EQ(Model().Shown()->measure, ESizeMeasure::Allocated);
    Frame()->UpdateCommands();
    EXPECT_TRUE(Frame()->CommandAction(ID_VIEW_ALLOCATED)->isChecked());
    EXPECT_EQ(Frame()->size(), QSize(700, 460));
    EXPECT_EQ(Frame()->pos(), QPoint(24, 36));
    EXPECT_TRUE(Frame()->IsTreePaneShown());
    EXPECT_EQ(Frame()->PaneSplitter().sizes().value(0), 170);
    EXPECT_TRUE(Frame()->IsTreemapShown());
    EXPECT_EQ(Frame()->ListSplitter().sizes(), listSizes);
    EXPECT_EQ(Frame()->ListView().ColumnWidths(), widths);

    // Shut and back to the listing rule: so the start after.
    Frame()->ShowTreePane(false);
    Frame()->ExecuteCommand(ID_VIEW_TREEMAP);
    RunAndWait(ID_VIEW_ALLOCATED);
    CloseAndStartAgain({m_tree.Root()});
    EXPECT_EQ(Model().Shown()->measure, ESizeMeasure::Listing);
    EXPECT_FALSE(Frame()->IsTreePaneShown());
    EXPECT_FALSE(Frame()->IsTreemapShown());
    // The width the pane had stays for when it opens.
    Frame()->ShowTreePane(true);
    EXPECT_EQ(Frame()->PaneSplitter().sizes().value(0), 170);

    // Maximized, it comes back maximized, and goes back to its own size
    // when restored.
    Frame()->showMaximized();
    ASSERT_TRUE(WaitUntil([this] { return Frame()->isMaximized(); }));
    CloseAndStartAgain({m_tree.Root()});
    EXPECT_TRUE(WaitUntil([this] { return Frame()->isMaximized(); }));
    Frame()->showNormal();
    EXPECT_TRUE(WaitUntil([this] { return !Frame()->isMaximized(); }));
    EXPECT_TRUE(WaitUntil([this] { return Frame()->size() == QSize(700, 460); }))
        << Frame()->width() << "x" << Frame()->height();
}

// Enter opens a folder in a new process, which reads the profile: the
// layout of this window is in it by then.
TEST_F(CLayoutWindowTest, EnterLeavesTheLayoutForTheNewWindow) {
    m_tree.Folder("sub");
    m_tree.File("sub/a", 5000);
    Start({m_tree.Root()});
    const std::vector<int> widths = {190, 40, 99, 140, 70, 61};
    Frame()->ListView().SetColumnWidths(widths);
    Frame()->ShowTreePane(true);
    Select({RowOf("sub")});
    Frame()->ExecuteCommand(ID_ENTER_FOLDER);
    ASSERT_EQ(m_starter.m_arguments, (std::vector<std::string>{m_tree.Path("sub") + "/"}));

    const CProfile profile;
    EXPECT_EQ(profile.Layout().columnWidths, widths);
    EXPECT_EQ(profile.Layout().treePaneShown, std::optional<bool>(true));
    EXPECT_EQ(profile.Layout().width, std::optional<int>(Frame()->width()));
    EXPECT_EQ(profile.Layout().allocatedSizes, std::optional<bool>(false));
}

// Whatever the profile says, the window comes up whole on a screen, with
// columns and panes it can show; nothing crashes.
TEST_F(CLayoutWindowTest, HostileLayoutValuesAreFittedToTheScreen) {
    m_tree.File("a", 100);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct SCase {
        const char* name;
        std::string settings;
        int columns; // the width every column gets, 0: the defaults
    };
    const std::vector<SCase> cases = {
        {"negative",
         "WindowX=-50\nWindowY=-70\nWindowWidth=-5\nWindowHeight=-9\nFolderTree=true\n"
         "FolderTreeWidth=-7\nTreemap=true\nTreemapHeight=-3\nColumnWidths=-1 -2 -3 -4 -5 -6\n",
         CTavrinView::kMinColumnWidth},
        {"huge",
         "WindowX=2000000000\nWindowY=2000000000\nWindowWidth=1000000000\n"
         "WindowHeight=1000000000\nFolderTree=true\nFolderTreeWidth=1000000000\nTreemap=true\n"
         "TreemapHeight=1000000000\nColumnWidths=1000000000 1000000000 1000000000 1000000000 "
         "1000000000 1000000000\n",
         CTavrinView::kMaxColumnWidth},
        {"off every screen", "WindowX=-2147483648\nWindowY=2147483647\nWindowWidth=400\nWindowHeight=300\n",
         0},
        {"not numbers",
         "WindowX=left\nWindowWidth=9999999999999\nWindowHeight=1e3\nFolderTree=yes\n"
         "AllocatedSizes=1\nColumnWidths=80,90\nFolderTreeWidth=\nTreemapHeight= 12 13\n",
         0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile("[Settings]\n" + c.settings);
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        Start({m_tree.Root()});
        const QRect window(Frame()->pos(), Frame()->size());
        EXPECT_TRUE(screen.contains(window.topLeft())) << window.x() << "," << window.y();
        EXPECT_LE(window.width(), screen.width());
        EXPECT_LE(window.height(), screen.height());
        EXPECT_GE(window.width(), std::min(CFrameLayout::kMinWidth, screen.width()));
        EXPECT_GE(window.height(), std::min(CFrameLayout::kMinHeight, screen.height()));
        for (const int width : Frame()->ListView().ColumnWidths()) {
            EXPECT_GE(width, CTavrinView::kMinColumnWidth);
            EXPECT_LE(width, CTavrinView::kMaxColumnWidth);
            // The heading has a least width of its own.
            const int least = static_cast<QTableView*>(Frame()->ListView().CurrentView())
                                  ->horizontalHeader()
                                  ->minimumSectionSize();
            if (c.columns != 0) {
                EXPECT_EQ(width, std::max(c.columns, least));
            }
        }
        const QList<int> panes = Frame()->PaneSplitter().sizes();
        EXPECT_LE(panes.value(0), (panes.value(0) + panes.value(1)) / 2 + 1);
        if (Frame()->IsTreemapShown()) {
            // The list keeps a fifth of the height at least.
            const QList<int> list = Frame()->ListSplitter().sizes();
            EXPECT_GE(list.value(0), (list.value(0) + list.value(1)) / 5 - 1);
            EXPECT_GT(list.value(1), 0);
        }
        EXPECT_EQ(Model().Shown()->measure, ESizeMeasure::Listing); // "1" is no bool
        EXPECT_EQ(Rows(), (std::vector<std::string>{"a"}));
        Frame()->close();
    }
}

// The Size heading and the status line say which measure the sizes are
// and what it counts, for either measure.
TEST_F(CLayoutWindowTest, TheMeasureIsSaidInTheHeadingAndTheStatusLine) {
    m_tree.File("a", 100);
    Start({m_tree.Root()});
    struct SCase {
        ESizeMeasure measure;
        const char* heading;
        const char* line;
    };
    const std::vector<SCase> cases = {
        {ESizeMeasure::Listing, "length plus one cluster (", "[Size: length plus one cluster an entry]"},
        {ESizeMeasure::Allocated, "Allocated Sizes: the blocks each entry takes on disk",
         "[Size: blocks allocated on disk, a file of several links once]"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.measure));
        if (Model().Shown()->measure != c.measure)
            RunAndWait(ID_VIEW_ALLOCATED);
        ASSERT_EQ(Model().Shown()->measure, c.measure);
        const std::string heading =
            Model()
                .headerData(CListingModel::SizeColumn, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .toStdString();
        EXPECT_THAT(heading, HasSubstr(c.heading));
        EXPECT_THAT(Frame()->MessageText().toStdString(),
                    HasSubstr(Model().Shown()->summary + "  " + c.line));
    }
    EXPECT_THAT(Model()
                    .headerData(CListingModel::SizeColumn, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .toStdString(),
                HasSubstr("counts once, shared among its names"));
}

// A file whose length is far above what it takes on disk, and a folder
// holding one, carry the mark with both figures; a file that takes its
// length, a folder of such files, and a sparse file shorter than a cluster
// do not.
TEST_F(CLayoutWindowTest, ARowFarLongerThanItsRoomOnDiskIsMarked) {
    const std::int64_t cluster = m_tree.ClusterSize();
    m_tree.File("holes", 64 << 20); // ftruncate: no block allocated
    m_tree.File("tiny", cluster / 2);
    m_tree.Folder("sparse");
    m_tree.File("sparse/inside", 8 << 20);
    m_tree.Folder("dense");
    DenseFile("dense/data", 40000);
    DenseFile("full", 3 * static_cast<std::size_t>(cluster));
    // Three clusters written, two more of holes: less than twice.
    DenseFile("partly", 3 * static_cast<std::size_t>(cluster));
    ASSERT_EQ(::truncate(m_tree.Path("partly").c_str(), 5 * cluster), 0);
    Start({m_tree.Root()});

    for (const ESizeMeasure measure : {ESizeMeasure::Listing, ESizeMeasure::Allocated}) {
        SCOPED_TRACE(static_cast<int>(measure));
        if (Model().Shown()->measure != measure)
            RunAndWait(ID_VIEW_ALLOCATED);
        for (const char* name : {"holes", "sparse"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(Cell(name, CListingModel::AttrColumn, Qt::DisplayRole).endsWith('s'));
            const std::string tip = Cell(name, CListingModel::SizeColumn, Qt::ToolTipRole).toStdString();
            EXPECT_THAT(tip, HasSubstr("at least twice what it takes on disk"));
            EXPECT_EQ(Cell(name, CListingModel::AttrColumn, Qt::ToolTipRole).toStdString(), tip);
        }
        EXPECT_THAT(Cell("holes", CListingModel::SizeColumn, Qt::ToolTipRole).toStdString(),
                    HasSubstr("its length, " + FormatSize(64 << 20) +
                              " (67108864 bytes), is at least twice what it takes on disk, 0 (0 bytes)"));
        EXPECT_THAT(Cell("sparse", CListingModel::SizeColumn, Qt::ToolTipRole).toStdString(),
                    HasSubstr("its length, " + FormatSize(8 << 20) + " (8388608 bytes)"));
        for (const char* name : {"tiny", "dense", "full", "partly"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(Cell(name, CListingModel::AttrColumn, Qt::DisplayRole).endsWith('s'));
            EXPECT_TRUE(Cell(name, CListingModel::SizeColumn, Qt::ToolTipRole).isEmpty());
        }
        // What the listing itself says stays the Attr of the walk.
        EXPECT_EQ(Model().GetItemText(RowOf("holes"), CListingModel::AttrColumn), "");
    }
}

// A name cut short in the list, the tree pane, Largest Files and Gone
// Since Scan shows whole, as the list escapes it, in its tooltip; a name
// that fits shows none.
TEST_F(CLayoutWindowTest, ACutNameShowsWholeInItsTooltip) {
    const std::string longName = std::string(120, 'n') + "\x1b[31m" + "\xE2\x80\xAE" + "end";
    const std::string longFolder = std::string(100, 'f') + "\tfolder";
    m_tree.Folder(longFolder);
    m_tree.File(longFolder + "/" + longName, 9000);
    m_tree.File(longName, 5000);
    m_tree.File("s", 10);
    m_tree.File("gone " + longName, 300);
    const std::string old = m_tree.Path(longFolder + "/old.json");
    ExportInProcess(old, m_tree.Root());
    ASSERT_EQ(::unlink(m_tree.Path("gone " + longName).c_str()), 0);
    Start({"--compare", old, m_tree.Root()});
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();

    // The list.
    auto* table = static_cast<QTableView*>(Frame()->ListView().CurrentView());
    Frame()->ListView().SetColumnWidths({120});
    EXPECT_EQ(TipAt(*table, Model().index(RowOf(longName), CListingModel::NameColumn)), EscapeName(longName));
    EXPECT_EQ(TipAt(*table, Model().index(RowOf("s"), CListingModel::NameColumn)), "");
    // The styles that give every name one room.
    for (const int style : {ID_VIEW_LIST, ID_VIEW_SMALLICON, ID_VIEW_LARGEICON}) {
        SCOPED_TRACE(style);
        Frame()->ExecuteCommand(style);
        QAbstractItemView& icons = *Frame()->ListView().CurrentView();
        ASSERT_NE(&icons, table);
        QApplication::processEvents();
        EXPECT_EQ(TipAt(icons, Model().index(RowOf(longName), CListingModel::NameColumn)),
                  EscapeName(longName));
        EXPECT_EQ(TipAt(icons, Model().index(RowOf("s"), CListingModel::NameColumn)), "");
    }
    Frame()->ExecuteCommand(ID_VIEW_DETAILS);

    // The tree pane, at its default width.
    Frame()->ShowTreePane(true);
    CLeftView& tree = Frame()->TreeView();
    CFolderTreeModel& folders = *tree.TreeModel();
    const QModelIndex root = folders.index(0, CFolderTreeModel::NameColumn);
    const QModelIndex folder = folders.index(0, CFolderTreeModel::NameColumn, root);
    ASSERT_EQ(folder.data(Qt::UserRole).toByteArray().toStdString(), longFolder);
    EXPECT_EQ(TipAt(tree, folder), EscapeName(longFolder));

    // Largest Files: the path.
    Frame()->ExecuteCommand(ID_VIEW_LARGEST);
    CLargestDlg* largest = Frame()->LargestDialog();
    ASSERT_NE(largest, nullptr);
    if (largest->IsSearching()) {
        QSignalSpy searched(largest, &CLargestDlg::SearchEnded);
        ASSERT_TRUE(searched.wait(20000));
    }
    QTableWidget& files = largest->Table();
    ASSERT_GE(files.rowCount(), 1);
    const QModelIndex path = files.model()->index(0, 1);
    EXPECT_EQ(TipAt(files, path), path.data().toString().toStdString());
    EXPECT_THAT(TipAt(files, path), HasSubstr(EscapeName(longName)));
    largest->close();

    // Gone Since Scan: the name.
    Frame()->ExecuteCommand(ID_VIEW_GONE);
    CGoneDlg* gone = Frame()->GoneDialog();
    ASSERT_NE(gone, nullptr);
    QTableWidget& goneTable = gone->Table();
    ASSERT_EQ(goneTable.rowCount(), 1);
    EXPECT_EQ(TipAt(goneTable, goneTable.model()->index(0, 0)), EscapeName("gone " + longName));
    gone->close();
}

// The tree pane opens to a width that shows folder names beside their
// sizes, and the pane the keys go to draws its selection as the active
// one, the other pane's drawn pale.
TEST_F(CLayoutWindowTest, TheTreePaneShowsNamesAndTheFocusedPaneStandsOut) {
    // Three levels down, a name of two dozen letters.
    const std::string name = "photographs-of-holidays";
    m_tree.Folder("documents");
    m_tree.Folder("documents/2026");
    m_tree.Folder("documents/2026/" + name);
    m_tree.File("documents/2026/" + name + "/a", 5000);
    Start({m_tree.Root()});
    Frame()->ShowTreePane(true);
    CLeftView& tree = Frame()->TreeView();
    QModelIndex folder = tree.TreeModel()->index(0, CFolderTreeModel::NameColumn);
    for (int level = 0; level < 3; ++level) {
        tree.expand(folder);
        folder = tree.TreeModel()->index(0, CFolderTreeModel::NameColumn, folder);
    }
    ASSERT_EQ(folder.data().toString().toStdString(), name);
    QApplication::processEvents();
    // Its name shows whole, with its icon, beside its size.
    EXPECT_FALSE(CCutTextTips::IsCut(tree, folder)) << "pane " << Frame()->PaneSplitter().sizes().value(0);
    EXPECT_FALSE(CCutTextTips::IsCut(tree, folder.siblingAtColumn(CFolderTreeModel::SizeColumn)));

    const QColor active = QApplication::palette(&tree).color(QPalette::Active, QPalette::Highlight);
    const auto highlight = [](const QWidget& view) {
        return view.palette().color(QPalette::Active, QPalette::Highlight);
    };
    QWidget& list = *Frame()->ListView().CurrentView();
    ASSERT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    EXPECT_EQ(highlight(list), active);
    EXPECT_EQ(highlight(tree), InactiveHighlight(QApplication::palette(&tree)));
    EXPECT_NE(highlight(tree), active);
    Frame()->ExecuteCommand(ID_NEXT_PANE);
    ASSERT_EQ(Frame()->ActiveView(), &tree);
    EXPECT_EQ(highlight(tree), active);
    EXPECT_NE(highlight(list), active);
    Frame()->ExecuteCommand(ID_NEXT_PANE);
    EXPECT_EQ(highlight(list), active);
    EXPECT_NE(highlight(tree), active);
}

} // namespace
