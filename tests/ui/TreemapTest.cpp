// The treemap below the list, in the real window: View, Treemap shows and
// hides it and the profile keeps that; it follows the listing shown (a
// folder gone into, the measure, a delete); a click selects the row of its
// entry, listing the folder that holds it first for an entry deeper down; a
// double click goes into the folder.

#include "app/WindowFixture.h"

#include "analysis/FolderTree.h"
#include "analysis/SizeText.h"
#include "shell/CommandIds.h"
#include "shell/Profile.h"
#include "ui/DeleteWatch.h"
#include "ui/FolderTreeModel.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"
#include "ui/TreemapView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QSplitter>
#include <QToolTip>
#include <QtTest/QTest>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string ProfileText() {
    std::ifstream file(CProfile::FilePath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CTreemapTest : public CWindowTest {
  protected:
    // root/
    //   big/        big/one, big/two, and big/deep/ with one file
    //   small/      one file
    //   top.txt
    void StartOnFixture() {
        m_tree.Folder("big");
        m_tree.File("big/one", 400000);
        m_tree.File("big/two", 300000);
        m_tree.Folder("big/deep");
        m_tree.File("big/deep/x.png", 200000);
        m_tree.Folder("small");
        m_tree.File("small/s", 30000);
        m_tree.File("top.txt", 150000);
        m_tree.File("odd\tname", 120000);
        Start({m_tree.Root()});
        Frame()->resize(900, 700);
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    CTreemapView& Map() const { return Frame()->Treemap(); }

    // Shows the map (when it is not) and waits until it is drawn for the
    // listing shown.
    void ShowAndWait() {
        if (!Frame()->IsTreemapShown())
            Frame()->ExecuteCommand(ID_VIEW_TREEMAP);
        ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    }

    // The position of the listed folder's entry of that name.
    std::uint32_t PositionOf(const std::string& name) const {
        const SListing& shown = *Map().Shown();
        std::uint32_t at = 0, found = kNoPosition;
        shown.tree->ForEachEntry(shown.treeFolder, [&](const STreeEntry& entry) {
            if (entry.name == name)
                found = at;
            ++at;
        });
        EXPECT_NE(found, kNoPosition) << name;
        return found;
    }

    QPoint PointOf(const std::string& name) const {
        const std::optional<QPoint> point = Map().PointOfEntry(PositionOf(name));
        EXPECT_TRUE(point.has_value()) << name;
        return point.value_or(QPoint());
    }

    std::string SelectedName() const { return Frame()->ListView().GetSelectedName(); }
    bool Exists(const std::string& relative) const {
        return ::access(m_tree.Path(relative).c_str(), F_OK) == 0;
    }
};

// F8 shows the map below the list and hides it; the check mark follows, the
// profile keeps the choice, and the next window starts as the last one was
// left. A hidden map draws nothing.
TEST_F(CTreemapTest, ViewTreemapShowsAndHidesItAndTheProfileKeepsIt) {
    StartOnFixture();
    QAction* command = Frame()->CommandAction(ID_VIEW_TREEMAP);
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(Frame()->IsTreemapShown());
    EXPECT_FALSE(Map().isVisible());
    EXPECT_FALSE(Map().IsDrawn());
    EXPECT_EQ(Map().TileCount(), 0u);

    QTest::keyClick(Frame(), Qt::Key_F8);
    EXPECT_TRUE(Frame()->IsTreemapShown());
    EXPECT_TRUE(command->isChecked());
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    EXPECT_GT(Map().height(), 40);
    EXPECT_GT(Frame()->ListView().height(), Map().height());
    EXPECT_GT(Map().TileCount(), 3u);
    EXPECT_NE(ProfileText().find("Treemap=true"), std::string::npos) << ProfileText();

    // A new window starts with the map shown.
    m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
    m_pApp->SetProcessStarter(m_starter);
    m_pApp->SetPrintDialogs(m_printDialogs);
    Start({m_tree.Root()});
    EXPECT_TRUE(Frame()->IsTreemapShown());
    EXPECT_TRUE(Frame()->CommandAction(ID_VIEW_TREEMAP)->isChecked());
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));

    Frame()->ExecuteCommand(ID_VIEW_TREEMAP);
    EXPECT_FALSE(Frame()->IsTreemapShown());
    EXPECT_FALSE(Map().isVisible());
    EXPECT_FALSE(Frame()->CommandAction(ID_VIEW_TREEMAP)->isChecked());
    EXPECT_NE(ProfileText().find("Treemap=false"), std::string::npos) << ProfileText();
    EXPECT_EQ(CProfile().TreemapShown(), false);
}

// A click on a tile of the listed folder's own entry selects its row, in
// whatever order the list shows its rows; a click on an entry deeper down
// lists the folder that holds it, with its row selected.
TEST_F(CTreemapTest, AClickSelectsTheRowOrListsTheTilesFolder) {
    StartOnFixture();
    ShowAndWait();
    // Sorted by name, so that row numbers differ from the listing's.
    Frame()->ListView().Model().sort(CListingModel::NameColumn, Qt::AscendingOrder);
    for (const std::string name : {"top.txt", "small", "big"}) {
        SCOPED_TRACE(name);
        const QPoint point = PointOf(name);
        const std::optional<STileEntry> entry = Map().EntryAt(point);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->relativePath, name);
        EXPECT_TRUE(entry->isTopEntry);
        QTest::mouseClick(&Map(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(SelectedName(), name);
        EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    }
    // The tool tip: the path from the listed folder, escaped as names are
    // everywhere, and the size.
    for (const auto& [name, tip] :
         {std::pair<std::string, QString>{"odd\tname", "odd\\tname\n120k"}, {"top.txt", "top.txt\n150k"}}) {
        const QPoint point = PointOf(name);
        QHelpEvent help(QEvent::ToolTip, point, Map().mapToGlobal(point));
        QApplication::sendEvent(&Map(), &help);
        EXPECT_EQ(QToolTip::text(), tip) << name;
    }

    // big/deep/x.png: inside big's frame, inside deep's.
    const SListing& shown = *Map().Shown();
    const std::optional<std::uint32_t> deep = shown.tree->FindFolder("big/deep");
    ASSERT_TRUE(deep.has_value());
    std::optional<QPoint> inside;
    for (int y = 0; y < Map().height() && !inside; y += 2)
        for (int x = 0; x < Map().width() && !inside; x += 2)
            if (const auto entry = Map().EntryAt({x, y}); entry && entry->relativePath == "big/deep/x.png")
                inside = QPoint(x, y);
    ASSERT_TRUE(inside.has_value());
    QHelpEvent help(QEvent::ToolTip, *inside, Map().mapToGlobal(*inside));
    QApplication::sendEvent(&Map(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(),
              "big/deep/x.png\n200k\nin folder big/deep, " + FormatSize(shown.tree->Folder(*deep).size));
    // Deeper than the list goes: the tile's folder is listed, in the list,
    // the tree pane and the path bar at once, with the tile's row selected.
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QTest::mouseClick(&Map(), Qt::LeftButton, Qt::NoModifier, *inside);
    WaitFor(ended);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("big/deep") + "/");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"x.png"}));
    EXPECT_EQ(SelectedName(), "x.png");
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    EXPECT_EQ(Frame()->TreeView().CurrentFolder(),
              Frame()->TreeView().TreeModel()->Tree()->FindFolder("big/deep"));
    EXPECT_EQ(Map().Shown(), Frame()->ListView().Model().Shown());
}

// A right click on a tile opens the context menu on what a click selects:
// the row of a listed entry, or, for a deeper tile, its row once the folder
// that holds it is listed (the list's menu, with Delete, either way).
TEST_F(CTreemapTest, ARightClickOpensTheMenuOnWhatAClickSelects) {
    StartOnFixture();
    ShowAndWait();
    const auto menuOn = [this](const QPoint& point) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, Map().mapToGlobal(point));
        QApplication::sendEvent(&Map(), &event);
        return Frame()->ContextMenu();
    };
    const auto enabled = [](QMenu* menu, int id) {
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->data().toInt() == id)
                return action->isEnabled();
        return false;
    };

    Frame()->ListView().List().SelectAndFocus(0);
    QMenu* menu = menuOn(PointOf("top.txt"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(SelectedName(), "top.txt");
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    EXPECT_TRUE(enabled(menu, ID_DELETE_ENTRY));
    EXPECT_TRUE(enabled(menu, ID_COPY_PATH));
    menu->close();
    QTest::qWait(0);

    std::optional<QPoint> inside;
    for (int y = 0; y < Map().height() && !inside; y += 2)
        for (int x = 0; x < Map().width() && !inside; x += 2)
            if (const auto entry = Map().EntryAt({x, y}); entry && entry->relativePath == "big/deep/x.png")
                inside = QPoint(x, y);
    ASSERT_TRUE(inside.has_value());
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    menuOn(*inside);
    WaitFor(ended);
    menu = Frame()->ContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("big/deep") + "/");
    EXPECT_EQ(Frame()->TreeView().CurrentFolder(),
              Frame()->TreeView().TreeModel()->Tree()->FindFolder("big/deep"));
    EXPECT_EQ(SelectedName(), "x.png");
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    EXPECT_TRUE(enabled(menu, ID_DELETE_ENTRY));
    menu->close();
}

// The map follows what the window lists: a double click on a folder goes
// into it (from the tree, walking nothing), the measure changes with View,
// Allocated Sizes, and a delete takes the entry off the map.
TEST_F(CTreemapTest, TheMapFollowsTheListingTheMeasureAndADelete) {
    StartOnFixture();
    ShowAndWait();
    const std::shared_ptr<const SListing> first = Map().Shown();
    EXPECT_EQ(first, m_pApp->Document().ShownListing());

    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QTest::mouseDClick(&Map(), Qt::LeftButton, Qt::NoModifier, PointOf("big"));
    WaitFor(ended);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Root() + "/big/");
    EXPECT_EQ(Map().Shown(), m_pApp->Document().ShownListing());
    EXPECT_EQ(Map().Shown()->tree, first->tree); // read from the walk's tree
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    std::optional<STileEntry> one = Map().EntryAt(PointOf("one"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->relativePath, "one");
    EXPECT_EQ(one->size, TByteCount{400000});
    // A double click on a file of the listed folder goes nowhere.
    QTest::mouseDClick(&Map(), Qt::LeftButton, Qt::NoModifier, PointOf("one"));
    EXPECT_FALSE(Frame()->IsWatchingRefresh());

    // The files are sparse: by the blocks they take, one and two take no
    // room, and the map shows only what does.
    RunAndWait(ID_VIEW_ALLOCATED);
    EXPECT_EQ(Map().Shown()->measure, ESizeMeasure::Allocated);
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    EXPECT_EQ(Map().PointOfEntry(PositionOf("one")), std::nullopt);
    EXPECT_NE(Map().PointOfEntry(PositionOf("deep")), std::nullopt);

    RunAndWait(ID_VIEW_ALLOCATED);
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    QTest::mouseClick(&Map(), Qt::LeftButton, Qt::NoModifier, PointOf("one"));
    ASSERT_EQ(SelectedName(), "one");
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    ASSERT_TRUE(ActivateWindow(*Frame()));
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([this] { return !m_pApp->IsDeleting() && !Frame()->IsWatchingRefresh(); }));
    EXPECT_EQ(Map().Shown(), m_pApp->Document().ShownListing());
    ASSERT_TRUE(WaitUntil([this] { return Map().IsDrawn(); }));
    EXPECT_FALSE(Exists("big/one"));
    EXPECT_EQ(Map().PointOfEntry(PositionOf("two")).has_value(), true);
    for (int y = 0; y < Map().height(); y += 3)
        for (int x = 0; x < Map().width(); x += 3)
            if (const auto entry = Map().EntryAt({x, y})) {
                EXPECT_NE(entry->relativePath, "one");
            }
}

// The tile of the listed folder's entry of that name, in the pane's
// coordinates (the map is drawn at the pane's size, at its top left).
QRect TileRectOf(const CTreemapView& map, std::uint32_t position) {
    for (const STreemapTile& tile : map.Layout().tiles)
        if (tile.depth == 0 && tile.kind != ETileKind::Remainder && tile.position == position)
            return QRect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
    return QRect();
}

int Brightness(QRgb pixel) {
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

bool IsGrey(QRgb pixel) {
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

// The map outlines the rows selected in the list, whatever the list's
// order, one or several, and follows them; with the tree pane active, the
// folder current there (the whole map for the folder listed, a frame for
// one below); back in the list, the list's rows again.
TEST_F(CTreemapTest, TheOutlineFollowsTheListsRowsAndTheTreePanesFolder) {
    StartOnFixture();
    Frame()->ShowTreePane(true);
    ShowAndWait();
    CListingModel& model = Frame()->ListView().Model();
    model.sort(CListingModel::NameColumn, Qt::AscendingOrder);
    const auto rowOf = [&](const std::string& name) {
        for (int row = 0; row < model.GetItemCount(); ++row)
            if (model.GetItemText(row, CListingModel::NameColumn) == name)
                return row;
        ADD_FAILURE() << name;
        return 0;
    };
    const auto outlined = [this] {
        std::vector<QRect> rects = Map().OutlinedRects();
        std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
            return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
        });
        return rects;
    };
    const auto sorted = [](std::vector<QRect> rects) {
        std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
            return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
        });
        return rects;
    };
    Frame()->ListView().List().SelectAndFocus(rowOf("top.txt"));
    const QRect top = TileRectOf(Map(), PositionOf("top.txt"));
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(outlined(), std::vector<QRect>{top});
    // Drawn in the colour of the list's selection, on the tile's edge.
    const QImage shot = Map().grab().toImage();
    EXPECT_EQ(shot.pixel(top.x() + 2, top.center().y()),
              Map().palette().color(QPalette::Active, QPalette::Highlight).rgb());

    // A second row, a folder: its frame is outlined too.
    model.SelectionModel()->select(model.index(rowOf("big"), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QRect big = TileRectOf(Map(), PositionOf("big"));
    EXPECT_EQ(outlined(), sorted({top, big}));

    // The tree pane: the folder listed is the whole map; one below, its frame.
    CLeftView& pane = Frame()->TreeView();
    // The focus may come a moment after it is asked for on a loaded machine.
    pane.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->ActiveView() == &pane; }));
    std::vector<QRect> whole = outlined();
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].topLeft(), QPoint(0, 0));
    EXPECT_EQ(whole[0].width(), Map().width());
    EXPECT_GE(whole[0].height(), big.bottom());
    const std::optional<std::uint32_t> bigFolder = pane.TreeModel()->Tree()->FindFolder("big");
    ASSERT_TRUE(bigFolder.has_value());
    pane.SelectFolder(*bigFolder);
    EXPECT_EQ(outlined(), std::vector<QRect>{big});

    // Back in the list: its rows.
    Frame()->ListView().Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->ActiveView() == &Frame()->ListView(); }));
    EXPECT_EQ(outlined(), sorted({top, big}));
    model.SelectionModel()->clearSelection();
    EXPECT_TRUE(outlined().empty());
}

// Tiles with room for two lines carry the entry's name and size, the name
// elided in its middle when it is wider than the tile; no label passes its
// tile's edge and none is drawn where two lines do not fit. Each tile is a
// cushion, lit from the top left.
TEST_F(CTreemapTest, LargeTilesAreLabelledWithinTheirEdgesAndShadedAsCushions) {
    const std::string longName = "a file whose name is far too long for any tile of this map.txt";
    m_tree.File(longName, 100000);
    StartOnFixture();
    ShowAndWait();
    const std::vector<STreemapLabel>& labels = Map().Labels();
    ASSERT_FALSE(labels.empty());
    const std::vector<STreemapTile>& tiles = Map().Layout().tiles;
    std::map<std::string, QString> byName;
    const int line = Map().fontMetrics().height();
    for (const STreemapLabel& label : labels) {
        ASSERT_LT(label.tile, tiles.size());
        const STreemapTile& tile = tiles[label.tile];
        const QRect rect(tile.rect.x, tile.rect.y, tile.rect.width, tile.rect.height);
        EXPECT_TRUE(rect.contains(label.rect)) << label.text.toStdString();
        EXPECT_GE(tile.rect.height, 2 * line);
        byName[std::string(tile.name)] = label.text;
    }
    EXPECT_EQ(byName["top.txt"], "top.txt\n150k");
    ASSERT_TRUE(byName.count(longName));
    const QString elided = byName[longName];
    EXPECT_TRUE(elided.contains(QChar(0x2026))) << elided.toStdString();
    EXPECT_TRUE(elided.endsWith(".txt\n100k")) << elided.toStdString();
    // Tiles too low for two lines have none.
    for (std::size_t i = 0; i < tiles.size(); ++i)
        if (tiles[i].rect.height < 2 * line) {
            EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [i](const STreemapLabel& label) {
                return label.tile == i;
            })) << tiles[i].name;
        }

    const QImage shot = Map().grab().toImage();
    const QRect top = TileRectOf(Map(), PositionOf("top.txt"));
    const auto at = [&](double fx, double fy) {
        return shot.pixel(top.x() + static_cast<int>(top.width() * fx),
                          top.y() + static_cast<int>(top.height() * fy));
    };
    EXPECT_GT(Brightness(at(0.2, 0.2)), Brightness(at(0.8, 0.8)) + 30);
    EXPECT_GT(Brightness(at(0.5, 0.15)), Brightness(at(0.5, 0.97)) + 30);
}

// A click on a legend entry lights up its tiles and dims the others; a
// second click ends it. With the focus in the pane (F6 from the list),
// Right and Left go through the entries and Esc ends it. The legend names the groups of
// their own, and resting on a frame names its folder and size.
TEST_F(CTreemapTest, ALegendEntryLightsUpItsTilesByClickOrKeys) {
    StartOnFixture();
    ShowAndWait();
    std::vector<std::string> names;
    QPoint documents;
    for (const CTreemapView::SLegendItem& item : Map().LegendItems()) {
        names.push_back(item.text.toStdString());
        if (item.key == static_cast<int>(EFileGroup::Documents))
            documents = item.rect.center();
    }
    for (const char* name : {"Libraries", "Object files", "Packages", "Disk images", "Logs"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    ASSERT_FALSE(documents.isNull());

    // A point well inside x.png, away from its label.
    std::optional<QPoint> image;
    for (int y = 0; y < Map().height() && !image; y += 2)
        for (int x = 0; x < Map().width() && !image; x += 2)
            if (const auto entry = Map().EntryAt({x, y}); entry && entry->relativePath == "big/deep/x.png")
                image = QPoint(x + 4, y + 4);
    ASSERT_TRUE(image.has_value());
    const QRect top = TileRectOf(Map(), PositionOf("top.txt"));
    const QPoint text(top.x() + top.width() / 5, top.y() + top.height() / 5);
    ASSERT_FALSE(IsGrey(Map().grab().toImage().pixel(*image)));

    QTest::mouseClick(&Map(), Qt::LeftButton, Qt::NoModifier, documents);
    EXPECT_EQ(Map().Highlighted(), static_cast<int>(EFileGroup::Documents));
    QImage shot = Map().grab().toImage();
    EXPECT_TRUE(IsGrey(shot.pixel(*image)));
    EXPECT_FALSE(IsGrey(shot.pixel(text)));
    QTest::mouseClick(&Map(), Qt::LeftButton, Qt::NoModifier, documents);
    EXPECT_EQ(Map().Highlighted(), std::nullopt);
    EXPECT_FALSE(IsGrey(Map().grab().toImage().pixel(*image)));

    // F6 from the list stops at the map (the list's rows stay what the
    // commands act on), the next F6 goes on to the tree pane.
    Frame()->ListView().Activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->ActiveView() == &Frame()->ListView(); }));
    QTest::keyClick(Frame(), Qt::Key_F6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Map().hasFocus(); }));
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
    QTest::keyClick(&Map(), Qt::Key_Right);
    EXPECT_EQ(Map().Highlighted(), static_cast<int>(EFileGroup::Images));
    EXPECT_FALSE(IsGrey(Map().grab().toImage().pixel(*image)));
    EXPECT_TRUE(IsGrey(Map().grab().toImage().pixel(text)));
    QTest::keyClick(&Map(), Qt::Key_Right);
    EXPECT_EQ(Map().Highlighted(), static_cast<int>(EFileGroup::Video));
    QTest::keyClick(&Map(), Qt::Key_Left);
    QTest::keyClick(&Map(), Qt::Key_Left);
    EXPECT_EQ(Map().Highlighted(), CTreemapView::kLegendSmall); // round to the last
    QTest::keyClick(&Map(), Qt::Key_Escape);
    EXPECT_EQ(Map().Highlighted(), std::nullopt);
    QTest::keyClick(Frame(), Qt::Key_F6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Frame()->ActiveView() == &Frame()->TreeView(); }));

    // big's frame, on its top line.
    const QPoint frame = PointOf("big");
    QHelpEvent help(QEvent::ToolTip, frame, Map().mapToGlobal(frame));
    QApplication::sendEvent(&Map(), &help);
    const SListing& shown = *Map().Shown();
    EXPECT_EQ(QToolTip::text().toStdString(),
              "Folder big\n" + FormatSize(shown.tree->Folder(*shown.tree->FindFolder("big")).size));
}

} // namespace
