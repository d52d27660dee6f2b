#include "app/WindowFixture.h"

#include "ExportInProcess.h"
#include "analysis/SizeText.h"
#include "shell/CommandIds.h"
#include "ui/FolderTreeModel.h"
#include "ui/GoneDlg.h"
#include "ui/LeftView.h"
#include "ui/TreemapView.h"

#include <QLabel>
#include <QTableWidget>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace {

// A folder exported, then changed: a file grown, one shrunk, one removed,
// one added, and in the folder "d" one removed and one added.
class CCompareWindowTest : public CWindowTest {
  protected:
    void SetUp() override {
        CWindowTest::SetUp();
        m_tree.File("keep", 1000);
        m_tree.File("grow", 500);
        m_tree.File("shrink", 9000);
        m_tree.File("gone", 300);
        m_tree.Folder("d");
        m_tree.File("d/x", 100);
        m_tree.File("d/old", 50);
        m_strOld = m_scratch.Path("old.json");
        ExportInProcess(m_strOld, m_tree.Root());

        m_tree.File("grow", 2500);
        m_tree.File("shrink", 1000);
        ASSERT_EQ(::unlink(m_tree.Path("gone").c_str()), 0);
        ASSERT_EQ(::unlink(m_tree.Path("d/old").c_str()), 0);
        m_tree.File("new", 42);
        m_tree.File("d/z", 10);
        m_cluster = m_tree.ClusterSize();
    }

    void StartCompared() { Start({"--compare", m_strOld, m_tree.Root()}); }

    CListingModel& Model() const { return Frame()->ListView().Model(); }
    std::string Message() const { return Frame()->MessageText().toStdString(); }

    // Name -> the Change text of its row, for every row shown; empty when
    // the list has no Change column.
    std::map<std::string, std::string> Changes() const {
        std::map<std::string, std::string> texts;
        const CListingModel& model = Model();
        if (model.columnCount() <= CListingModel::ChangeColumn)
            return texts;
        for (int row = 0; row < model.GetItemCount(); ++row)
            texts[model.GetItemText(row, CListingModel::NameColumn)] =
                model.GetItemText(row, CListingModel::ChangeColumn);
        return texts;
    }

    // The names in the Gone Since Scan dialog, with their Size Then.
    std::map<std::string, std::string> GoneShown() {
        Frame()->UpdateCommands();
        EXPECT_TRUE(Frame()->CommandAction(ID_VIEW_GONE)->isEnabled());
        Frame()->ExecuteCommand(ID_VIEW_GONE);
        std::map<std::string, std::string> gone;
        CGoneDlg* dialog = Frame()->GoneDialog();
        if (!dialog) {
            ADD_FAILURE() << "no Gone Since Scan dialog";
            return gone;
        }
        const QTableWidget& table = dialog->Table();
        for (int row = 0; row < table.rowCount(); ++row)
            gone[table.item(row, 0)->text().toStdString()] = table.item(row, 2)->text().toStdString();
        dialog->close();
        return gone;
    }

    std::string Plus(std::int64_t bytes) const { return "+" + FormatSize(static_cast<TByteCount>(bytes)); }
    std::string Minus(std::int64_t bytes) const { return "-" + FormatSize(static_cast<TByteCount>(bytes)); }

    CTempTree m_scratch;
    std::string m_strOld;
    std::int64_t m_cluster = 0;
};

// Each row says how it changed, the summary says how much the folder did
// since when, and the entry that is gone is listed apart, never as a row.
TEST_F(CCompareWindowTest, EachRowShowsItsChangeAndTheGoneEntryIsListedApart) {
    StartCompared();
    EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    const CListingModel& model = Model();
    ASSERT_EQ(model.columnCount(), CListingModel::ColumnCount + 1);
    EXPECT_EQ(model.headerData(CListingModel::ChangeColumn, Qt::Horizontal).toString(), "Change");
    const std::map<std::string, std::string> expected = {
        {"keep", "="}, {"grow", Plus(2000)}, {"shrink", Minus(8000)}, {"new", "new"}, {"d", Minus(40)},
    };
    EXPECT_EQ(Changes(), expected);

    // The list's cells: an arrow and a colour for growth and shrink, bold
    // for a new entry, the same text.
    std::map<std::string, QModelIndex> cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells[model.GetItemText(row, 0)] = model.index(row, CListingModel::ChangeColumn);
    EXPECT_EQ(cells["grow"].data().toString().toStdString(), "\u25B2 " + Plus(2000));
    EXPECT_EQ(cells["shrink"].data().toString().toStdString(), "\u25BC " + Minus(8000));
    EXPECT_EQ(cells["keep"].data().toString().toStdString(), "=");
    EXPECT_EQ(cells["grow"].data(Qt::ForegroundRole).value<QColor>(), CListingModel::GrownColor());
    EXPECT_EQ(cells["shrink"].data(Qt::ForegroundRole).value<QColor>(), CListingModel::ShrunkColor());
    EXPECT_TRUE(cells["new"].data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(cells["keep"].data(Qt::ForegroundRole).isValid());

    // gone: 300 and its cluster; new: 42 and its cluster; d: 50 less.
    EXPECT_THAT(Message(), ::testing::HasSubstr(" / changed " + Minus(8000 + 300 + 40 - 2000 - 42)));
    EXPECT_THAT(Message(), ::testing::HasSubstr(" since "));

    EXPECT_THAT(Rows(), ::testing::Not(::testing::Contains("gone")));
    EXPECT_EQ(GoneShown(), (std::map<std::string, std::string>{{"gone", FormatSize(300)}}));
}

// Sorting by the Change column orders by the signed change, both ways.
TEST_F(CCompareWindowTest, SortingByChangeOrdersBySignedChange) {
    StartCompared();
    CListingModel& model = Model();
    model.sort(CListingModel::ChangeColumn, Qt::DescendingOrder);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"grow", "new", "keep", "d", "shrink"}));
    model.sort(CListingModel::ChangeColumn, Qt::AscendingOrder);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"shrink", "d", "keep", "new", "grow"}));
}

// Going into a folder (the tree pane) and back up keeps the comparison,
// each folder with its own changes and gone entries; an open of another
// folder ends it, and the normal list comes back.
TEST_F(CCompareWindowTest, BrowsingKeepsTheComparisonAndAnOpenEndsIt) {
    StartCompared();
    Frame()->ShowTreePane(true);
    CLeftView& pane = Frame()->TreeView();
    const std::shared_ptr<const SListing> shown = m_pApp->Document().ShownListing();
    const std::optional<std::uint32_t> d = shown->tree->FindFolder("d");
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(GiveFocus(pane));
    pane.setCurrentIndex(pane.TreeModel()->IndexOf(*d));
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    QTest::keyClick(&pane, Qt::Key_Return);
    WaitFor(ended);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(Changes(), (std::map<std::string, std::string>{{"x", "="}, {"z", "new"}}));
    EXPECT_EQ(GoneShown(), (std::map<std::string, std::string>{{"old", FormatSize(50)}}));
    EXPECT_THAT(Message(), ::testing::HasSubstr(" / changed " + Minus(40)));

    RunAndWait(ID_GO_UP);
    EXPECT_EQ(Changes().at("grow"), Plus(2000));

    m_dialogs.openAnswers.push_back(m_tree.Path("d"));
    RunAndWait(ID_FILE_OPEN);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(Model().columnCount(), CListingModel::ColumnCount);
    EXPECT_EQ(m_pApp->Document().Comparison(), nullptr);
    EXPECT_THAT(Message(), ::testing::Not(::testing::HasSubstr("changed")));
    Frame()->UpdateCommands();
    EXPECT_FALSE(Frame()->CommandAction(ID_VIEW_GONE)->isEnabled());
}

// Delete acts on the rows selected, nothing else; the rescan after it is
// still compared, the deleted file now among the gone entries.
TEST_F(CCompareWindowTest, DeleteActsOnListingRowsAndTheRescanStaysCompared) {
    StartCompared();
    const std::vector<std::string> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), "shrink");
    ASSERT_NE(at, rows.end());
    Select({static_cast<int>(at - rows.begin())});
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView()));
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([this] { return !m_pApp->IsDeleting() && !Frame()->IsWatchingRefresh(); }));
    EXPECT_FALSE(PathExists(m_tree.Path("shrink")));
    for (const char* name : {"keep", "grow", "new", "d/x", "d/z"})
        EXPECT_TRUE(PathExists(m_tree.Path(name))) << name;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"d", "grow", "keep", "new"}));
    EXPECT_EQ(Changes().at("grow"), Plus(2000));
    EXPECT_EQ(GoneShown(),
              (std::map<std::string, std::string>{{"gone", FormatSize(300)}, {"shrink", FormatSize(9000)}}));
}

// A scan file as PATH is read as an import and compared the same way.
TEST_F(CCompareWindowTest, AScanFileAsPathIsComparedAsTheWalk) {
    const std::string newer = m_scratch.Path("new.json");
    ExportInProcess(newer, m_tree.Root());
    Start({"--compare", m_strOld, newer});
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(m_pApp->Document().IsImported());
    EXPECT_EQ(Changes().at("grow"), Plus(2000));
    EXPECT_EQ(Changes().at("new"), "new");
    EXPECT_EQ(GoneShown(), (std::map<std::string, std::string>{{"gone", FormatSize(300)}}));
}

// An older scan that cannot be read is said, with why; the folder asked
// for is still shown, without a Change column.
TEST_F(CCompareWindowTest, AnOlderScanThatCannotBeReadIsSaidAndTheFolderShownAlone) {
    std::ofstream(m_scratch.Path("damaged.json")) << "[1,2,{\"progname\":\"x\"},\n[{\"name\":";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {{"missing", m_scratch.Path("none.json")}, {"damaged", m_scratch.Path("damaged.json")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp.reset();
        m_boxes.texts.clear();
        m_boxes.kinds.clear();
        CWindowTest::SetUp();
        Start({"--compare", c.file, m_tree.Root()});
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_THAT(m_boxes.texts[0], ::testing::StartsWith("Cannot read the older scan " + c.file + ": "));
        EXPECT_THAT(m_boxes.texts[0], ::testing::HasSubstr("shown without a comparison"));
        EXPECT_EQ(m_boxes.kinds[0].second, EMessageIcon::Stop);
        EXPECT_EQ(Rows().size(), 5u);
        EXPECT_EQ(Model().columnCount(), CListingModel::ColumnCount);
        EXPECT_EQ(m_pApp->Document().Comparison(), nullptr);
    }
}

// Show Growth lays the treemap out by change: what grew, is new or shrank
// has a tile (what shrank in a colour of its own, which the legend names,
// as it says what the areas are), what kept its size none; off again,
// every entry has one and the legend is the plain one. It is offered only
// while the listing is compared.
TEST_F(CCompareWindowTest, ShowGrowthGivesTilesToWhatChangedAndTheLegendSaysSo) {
    StartCompared();
    Frame()->resize(900, 700);
    if (!Frame()->IsTreemapShown())
        Frame()->ExecuteCommand(ID_VIEW_TREEMAP);
    CTreemapView& map = Frame()->Treemap();
    ASSERT_TRUE(WaitUntil([&] { return map.IsDrawn(); }));
    const std::shared_ptr<const SListing> shown = m_pApp->Document().ShownListing();
    // Name -> whether the map has a tile for the listed folder's entry.
    const auto tiled = [&] {
        std::map<std::string, bool> out;
        std::uint32_t position = 0;
        shown->tree->ForEachEntry(shown->treeFolder, [&](const STreeEntry& entry) {
            out[std::string(entry.name)] = map.PointOfEntry(position++).has_value();
        });
        return out;
    };
    const std::map<std::string, bool> all = {
        {"keep", true}, {"grow", true}, {"shrink", true}, {"new", true}, {"d", true}};
    EXPECT_EQ(tiled(), all);
    // The legend's entries: what they stand for, and whether one says what
    // the areas are.
    const auto legend = [&] {
        std::vector<std::string> texts;
        for (const CTreemapView::SLegendItem& item : map.LegendItems())
            if (item.key < 0 || item.key == CTreemapView::kLegendShrank)
                texts.push_back(item.text.toStdString());
        return texts;
    };
    EXPECT_TRUE(legend().empty());

    Frame()->UpdateCommands();
    ASSERT_TRUE(Frame()->CommandAction(ID_VIEW_GROWTH)->isEnabled());
    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    // The folders are matched aside: the window answers meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return !Frame()->IsWorkingAside(); }));
    EXPECT_TRUE(map.ShowsGrowth());
    ASSERT_TRUE(WaitUntil([&] { return map.IsDrawn(); }));
    // d lost "old" and gained "z".
    EXPECT_EQ(tiled(), (std::map<std::string, bool>{
                           {"keep", false}, {"grow", true}, {"shrink", true}, {"new", true}, {"d", true}}));
    // What shrank, and what is gone from each folder (a tile of its own,
    // as large as what went weighed), in the colour of shrinking.
    std::map<std::string, bool> shrank;
    std::map<std::uint16_t, TByteCount> gone;
    for (const STreemapTile& tile : map.Layout().tiles) {
        if (tile.kind == ETileKind::Gone) {
            EXPECT_TRUE(tile.shrank);
            gone[tile.depth] = tile.size;
        } else if (tile.depth == 0) {
            shrank[std::string(tile.name)] = tile.shrank;
        }
    }
    EXPECT_EQ(shrank,
              (std::map<std::string, bool>{{"grow", false}, {"shrink", true}, {"new", false}, {"d", false}}));
    EXPECT_EQ(gone, (std::map<std::uint16_t, TByteCount>{{0, 300 + m_cluster}, {1, 50 + m_cluster}}));
    EXPECT_EQ(legend(),
              (std::vector<std::string>{"Areas: what changed since the older scan.", "Shrank or gone"}));

    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    EXPECT_FALSE(map.ShowsGrowth());
    ASSERT_TRUE(WaitUntil([&] { return map.IsDrawn(); }));
    EXPECT_EQ(tiled(), all);
    EXPECT_TRUE(legend().empty());

    // Another folder opened is not compared: nothing to show growth of.
    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    m_dialogs.openAnswers.push_back(m_tree.Path("d"));
    RunAndWait(ID_FILE_OPEN);
    EXPECT_FALSE(map.ShowsGrowth());
    Frame()->UpdateCommands();
    EXPECT_FALSE(Frame()->CommandAction(ID_VIEW_GROWTH)->isEnabled());
}

// Under Show Growth the tree pane shows each folder's change instead of its
// size, from the folder compared down; off again, or once another folder is
// opened, sizes.
TEST_F(CCompareWindowTest, ShowGrowthShowsEachFoldersChangeInTheTreePane) {
    StartCompared();
    CLeftView& pane = Frame()->TreeView();
    ASSERT_NE(pane.TreeModel(), nullptr);
    const auto cell = [&](std::uint32_t folder) {
        const CFolderTreeModel& model = *pane.TreeModel();
        return model.data(model.IndexOf(folder).siblingAtColumn(CFolderTreeModel::SizeColumn))
            .toString()
            .toStdString();
    };
    const std::shared_ptr<const SListing> shown = m_pApp->Document().ShownListing();
    const std::optional<std::uint32_t> d = shown->tree->FindFolder("d");
    ASSERT_TRUE(d);
    const std::string rootSize = FormatSize(shown->tree->Folder(0).size);
    EXPECT_EQ(cell(0), rootSize);

    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    // The folders are matched aside: the window answers meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return !Frame()->IsWorkingAside(); }));
    // The clusters of the entry gone and the one new cancel out: grow
    // +2000, shrink -8000, gone -300, new +42, d -40 (old 50 out, z 10 in).
    EXPECT_EQ(cell(0), Minus(6298));
    EXPECT_EQ(cell(*d), Minus(40));

    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    EXPECT_EQ(cell(0), rootSize);

    Frame()->ExecuteCommand(ID_VIEW_GROWTH);
    m_dialogs.openAnswers.push_back(m_tree.Path("d"));
    RunAndWait(ID_FILE_OPEN);
    ASSERT_NE(pane.TreeModel(), nullptr);
    EXPECT_FALSE(pane.TreeModel()->ShowsGrowth());
}

} // namespace
