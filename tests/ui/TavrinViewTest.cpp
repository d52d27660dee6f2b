/*
 * Tests for the list pane, a CTavrinView, alone or beside a CLeftView: each test fills it with
 * Show and a small listing, switches styles, sends real mouse clicks to headings and rows, or
 * moves the focus, then checks the model, the item view being shown and the signals emitted. One
 * CListingModel and its selection model serve both the Details table and the icon or list view, so
 * rows, selection, current row and column widths are expected to survive any switch. Tests that
 * send mouse events first show the view and wait until it is exposed, because clicks on a hidden
 * widget would hit nothing.
 */
#include "ui/TavrinView.h"

#include "UiTestListing.h"
#include "WindowFocus.h"
#include "shell/CommandIds.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Five rows whose listing order is alpha to epsilon, with sizes falling by 1000 a row, so the
// unsorted order is also largest first. All rows share one modified time except delta, whose time
// is 0; a descending Modified sort therefore puts delta last and keeps the other four in listing
// order.
SListing SmallListing() {
    return MakeListing({{"alpha", 5000, true, 0, 1'141'720'701},
                        {"beta", 4000, false, 0, 1'141'720'701},
                        {"gamma", 3000, true, 3, 1'141'720'701},
                        {"delta", 2000, false, 0, 0},
                        {"epsilon", 1000, false, 0, 1'141'720'701}});
}

// The view is not needed, since the model holds the selection. GetNextSelected is walked from -1
// until it returns -1, so the rows come back in the order it yields them.
std::vector<int> SelectedRows(const CTavrinView& view, CListingModel& model) {
    (void)view;
    std::vector<int> rows;
    for (int row = model.GetNextSelected(-1); row != -1; row = model.GetNextSelected(row))
        rows.push_back(row);
    return rows;
}

// The greying palette is set only while the view is built and is then put back. The later checks
// therefore prove that the view copied the active highlight colours into the inactive group when
// it was built, so a selection stays visible without the focus.
TEST(TavrinViewTest, StartsInDetailsWithTheFourColumnsAndAlwaysShownSelection) {
    // A desktop palette that greys the selection of an inactive window.
    const QPalette desktop = QApplication::palette();
    QPalette greying = desktop;
    greying.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 200));
    greying.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    greying.setColor(QPalette::Inactive, QPalette::Highlight, QColor(220, 220, 220));
    greying.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(greying);
    CTavrinView view;
    QApplication::setPalette(desktop);
    EXPECT_EQ(view.Style(), CTavrinView::EStyle::Details);
    auto* table = qobject_cast<QTableView*>(view.CurrentView());
    ASSERT_NE(table, nullptr);
    // The name's width is fixed; every other column starts whole: as wide
    // as its heading (with the sort arrow) and its widest text.
    EXPECT_EQ(table->columnWidth(CListingModel::NameColumn), 280);
    for (int column = 1; column < CListingModel::ColumnCount; ++column) {
        EXPECT_GE(table->columnWidth(column), table->horizontalHeader()->sectionSizeHint(column)) << column;
        EXPECT_GT(table->columnWidth(column), 0) << column;
    }
    // The widest date and time shape must fit whole, or the Modified text would be cut off.
    EXPECT_GE(table->columnWidth(CListingModel::ModifiedColumn),
              table->fontMetrics().horizontalAdvance("30/May/2026 00:00:00"));
    EXPECT_GT(table->horizontalHeader()->sizeHint().height(), 0); // the headings are shown
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Switching to List creates or shows the list view, so the palette check below covers both
    // views and not just the table.
    view.SetStyle(CTavrinView::EStyle::List);
    for (QAbstractItemView* shown : {static_cast<QAbstractItemView*>(table), view.CurrentView()}) {
        const QPalette palette = shown->palette();
        EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight), QColor(0, 0, 200));
        EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::white));
    }
}

TEST(TavrinViewTest, SwitchingStylesKeepsRowsSelectionCurrentRowAndWidths) {
    CTavrinView view;
    view.resize(700, 400);
    view.show();
    CListingModel& model = view.Model();
    Show(SmallListing(), view.List());
    auto* table = qobject_cast<QTableView*>(view.CurrentView());
    ASSERT_NE(table, nullptr);
    // Name and Modified get explicit widths, and Attr and Size keep their starting widths; all
    // four must be unchanged after every switch below.
    table->setColumnWidth(0, 300);
    table->setColumnWidth(3, 90);
    const int attrWidth = table->columnWidth(1), sizeWidth = table->columnWidth(2);

    // Rows 1, 3 and 4 are selected across all columns. The current index is then set with
    // NoUpdate, so that making row 3 current does not replace the selection.
    QItemSelection selection;
    selection.select(model.index(1, 0), model.index(1, 3));
    selection.select(model.index(3, 0), model.index(4, 3));
    model.SelectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    model.SelectionModel()->setCurrentIndex(model.index(3, 0), QItemSelectionModel::NoUpdate);

    struct SStyle {
        CTavrinView::EStyle style;
        bool table;
        QListView::ViewMode mode;
        QListView::Flow flow;
    };
    // The sequence visits every style and comes back to Details twice from different styles. This
    // catches widths, selection or the current row that would be lost only on a particular pair of
    // switches.
    const SStyle styles[] = {
        {CTavrinView::EStyle::LargeIcons, false, QListView::IconMode, QListView::LeftToRight},
        {CTavrinView::EStyle::SmallIcons, false, QListView::ListMode, QListView::LeftToRight},
        {CTavrinView::EStyle::List, false, QListView::ListMode, QListView::TopToBottom},
        {CTavrinView::EStyle::Details, true, QListView::ListMode, QListView::TopToBottom},
        {CTavrinView::EStyle::List, false, QListView::ListMode, QListView::TopToBottom},
        {CTavrinView::EStyle::LargeIcons, false, QListView::IconMode, QListView::LeftToRight},
        {CTavrinView::EStyle::Details, true, QListView::ListMode, QListView::TopToBottom},
    };
    for (const SStyle& item : styles) {
        view.SetStyle(item.style);
        const int style = static_cast<int>(item.style);
        EXPECT_EQ(view.Style(), item.style);
        QAbstractItemView* shown = view.CurrentView();
        EXPECT_TRUE(shown->isVisible()) << style;
        EXPECT_EQ(shown->selectionModel(), model.SelectionModel()) << style;
        EXPECT_EQ(shown->selectionMode(), QAbstractItemView::ExtendedSelection) << style;
        if (item.table) {
            EXPECT_EQ(shown, table);
        } else {
            auto* list = qobject_cast<QListView*>(shown);
            ASSERT_NE(list, nullptr) << style;
            EXPECT_EQ(list->viewMode(), item.mode) << style;
            EXPECT_EQ(list->flow(), item.flow) << style;
            EXPECT_TRUE(list->isWrapping()) << style;
            EXPECT_TRUE(list->uniformItemSizes()) << style;
            EXPECT_EQ(list->modelColumn(), CListingModel::NameColumn) << style; // no share or count
        }
        EXPECT_EQ(model.GetItemCount(), 5) << style;
        EXPECT_EQ(model.GetItemText(0, 0), "alpha") << style;
        EXPECT_EQ(model.GetItemText(4, 0), "epsilon") << style;
        // The selection is read through the model after each switch, which shows that every view
        // uses the shared selection model.
        EXPECT_EQ(SelectedRows(view, model), (std::vector<int>{1, 3, 4})) << style;
        EXPECT_EQ(shown->currentIndex().row(), 3) << style;
        EXPECT_EQ(table->columnWidth(0), 300) << style;
        EXPECT_EQ(table->columnWidth(1), attrWidth) << style;
        EXPECT_EQ(table->columnWidth(2), sizeWidth) << style;
        EXPECT_EQ(table->columnWidth(3), 90) << style;
    }
}

// Clicks a heading of the Details view as a user would.
void ClickHeading(QTableView& table, int column) {
    // The click lands in the middle of the section in the header viewport's coordinates.
    // sectionViewportPosition already subtracts any scroll, so the heading's middle must lie
    // inside the viewport for the click to reach it.
    QHeaderView* header = table.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Details shows Share and Items after Size; a click on a heading sorts by
// its column, a second the other way, with the arrow in the heading; a new
// listing comes in its own order with no arrow.
TEST(TavrinViewTest, HeadingsSortTheDetailsAndANewListingUndoesIt) {
    CTavrinView view;
    // A wide window keeps all six headings inside the header, so each ClickHeading lands on its
    // section.
    view.resize(1000, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* table = qobject_cast<QTableView*>(view.CurrentView());
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    // Share and Items are expected at visual places 3 and 4, after Size, whatever their logical
    // numbers are; logicalIndex maps each visual place back to a column.
    const int shown[] = {CListingModel::NameColumn,  CListingModel::AttrColumn,
                         CListingModel::SizeColumn,  CListingModel::ShareColumn,
                         CListingModel::ItemsColumn, CListingModel::ModifiedColumn};
    ASSERT_EQ(header->count(), 6);
    for (int visual = 0; visual < 6; ++visual)
        EXPECT_EQ(header->logicalIndex(visual), shown[visual]) << visual;

    CListingModel& model = view.Model();
    Show(SmallListing(), view.List());
    // -1 means there is no sort arrow: a fresh listing is shown in its own order.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    struct SClick {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> names;
    };
    // As a worked case, the first Name click sorts ascending and the second on the same heading
    // reverses it. The first Size click starts descending, so epsilon (1000) ends last. The
    // Modified click ties four rows and leaves them in listing order, with delta (time 0) last.
    const SClick clicks[] = {
        {CListingModel::NameColumn, Qt::AscendingOrder, {"alpha", "beta", "delta", "epsilon", "gamma"}},
        {CListingModel::NameColumn, Qt::DescendingOrder, {"gamma", "epsilon", "delta", "beta", "alpha"}},
        // Numbers start from the largest.
        {CListingModel::SizeColumn, Qt::DescendingOrder, {"alpha", "beta", "gamma", "delta", "epsilon"}},
        {CListingModel::SizeColumn, Qt::AscendingOrder, {"epsilon", "delta", "gamma", "beta", "alpha"}},
        {CListingModel::ModifiedColumn, Qt::DescendingOrder, {"alpha", "beta", "gamma", "epsilon", "delta"}},
    };
    for (const SClick& click : clicks) {
        SCOPED_TRACE(click.column);
        ClickHeading(*table, click.column);
        EXPECT_EQ(header->sortIndicatorSection(), click.column);
        EXPECT_EQ(header->sortIndicatorOrder(), click.order);
        EXPECT_EQ(model.SortColumn(), click.column);
        std::vector<std::string> names;
        for (int row = 0; row < model.GetItemCount(); ++row)
            names.push_back(model.GetItemText(row, 0));
        EXPECT_EQ(names, click.names);
    }

    // A sort is made first so that the new listing has one to undo. Afterwards the arrow and
    // SortColumn are cleared and the rows return to alpha to epsilon.
    ClickHeading(*table, CListingModel::NameColumn);
    Show(SmallListing(), view.List());
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(model.GetItemText(0, 0), "alpha");
    EXPECT_EQ(model.GetItemText(4, 0), "epsilon");
    // Once more on the same heading after the new listing: a fresh first click.
    ClickHeading(*table, CListingModel::NameColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// A double click on a row and one on the empty area each emit DoubleClicked, in Details, List and
// LargeIcons alike. The spy is cleared per style, so the counts there go 1 and then 2.
TEST(TavrinViewTest, DoubleClickOnARowOrTheEmptyAreaIsReported) {
    CTavrinView view;
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Show(SmallListing(), view.List());
    QSignalSpy spy(&view, &CTavrinView::DoubleClicked);

    for (const CTavrinView::EStyle style :
         {CTavrinView::EStyle::Details, CTavrinView::EStyle::List, CTavrinView::EStyle::LargeIcons}) {
        view.SetStyle(style);
        QAbstractItemView* shown = view.CurrentView();
        // Row 2 (gamma) must have a valid rectangle in every style, or the click would miss it.
        const QRect row = shown->visualRect(view.Model().index(2, 0));
        ASSERT_TRUE(row.isValid());
        spy.clear();
        QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(spy.count(), 1) << static_cast<int>(style);
        // A point 5 pixels inside the viewport's bottom right corner lies past five small items in
        // a 700 by 400 view. The assert makes sure it really hits no item.
        const QPoint empty(shown->viewport()->width() - 5, shown->viewport()->height() - 5);
        ASSERT_FALSE(shown->indexAt(empty).isValid());
        QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, empty);
        EXPECT_EQ(spy.count(), 2) << static_cast<int>(style);
    }
}

// Both panes sit in one window that must be active, since widgets in an inactive window do not
// receive the focus. Each Focused spy counts only the focus gains of its own pane.
TEST(TavrinViewTest, FocusIsReportedAndActivateTakesIt) {
    QWidget window;
    auto* left = new CLeftView(&window);
    auto* view = new CTavrinView(&window);
    left->setGeometry(0, 0, 100, 300);
    view->setGeometry(100, 0, 500, 300);
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(ActivateWindow(window));
    QSignalSpy viewFocused(view, &CTavrinView::Focused);
    QSignalSpy leftFocused(left, &CLeftView::Focused);

    // Activate must give the focus to the item view being shown, not to the CTavrinView container,
    // and emit Focused once.
    view->Activate();
    EXPECT_TRUE(view->CurrentView()->hasFocus());
    EXPECT_EQ(viewFocused.count(), 1);
    left->setFocus();
    EXPECT_TRUE(left->hasFocus());
    EXPECT_EQ(leftFocused.count(), 1);
    view->SetStyle(CTavrinView::EStyle::SmallIcons);
    EXPECT_TRUE(left->hasFocus()); // a style switch does not take the focus
    view->Activate();
    EXPECT_TRUE(view->CurrentView()->hasFocus());
    // The second Activate comes after the left pane took the focus, so Focused is emitted again
    // and the count reaches 2.
    EXPECT_EQ(viewFocused.count(), 2);
    view->SetStyle(CTavrinView::EStyle::Details);
    EXPECT_TRUE(view->CurrentView()->hasFocus()); // switching keeps the focus in the list
}

// For each command the table gives whether the list view handles it, whether the tree handles it,
// and whether the tree enables it. Both views get the same ids, so a command claimed by the wrong
// pane is caught.
TEST(TavrinViewTest, BothViewsAnswerTheirCommandsAndLeaveTheRest) {
    CTavrinView list;
    CLeftView tree;
    QSignalSpy listPane(&list, &CTavrinView::OtherPaneRequested);
    QSignalSpy treePane(&tree, &CLeftView::OtherPaneRequested);
    struct SCommand {
        int id;
        bool list;
        bool tree;
        bool treeEnabled;
    };
    // The tree takes Enter (a folder chosen in it; nothing to choose while
    // it is empty) and Delete, which it keeps disabled: the list's selection
    // is not what a user looking at the tree means.
    const SCommand commands[] = {
        {ID_ENTER_FOLDER, true, true, false},      {ID_DELETE_ENTRY, false, true, false},
        {ID_FILE_PRINT, true, true, true},         {ID_FILE_PRINT_DIRECT, true, true, true},
        {ID_FILE_PRINT_PREVIEW, true, true, true}, {ID_NEXT_PANE, true, true, true},
        {ID_PREV_PANE, true, true, true},          {ID_GO_UP, false, false, false},
        {ID_RESCAN, false, false, false},          {ID_VIEW_DETAILS, false, false, false},
    };
    for (const SCommand& command : commands) {
        SCommandUI ui;
        // The UI state starts disabled, so a handler that claims a command must turn it on itself;
        // for the tree, claiming and enabling can differ.
        ui.enabled = false;
        EXPECT_EQ(list.OnUpdateCommand(command.id, ui), command.list) << command.id;
        EXPECT_EQ(ui.enabled, command.list) << command.id;
        EXPECT_EQ(list.OnCommand(command.id), command.list) << command.id;
        SCommandUI treeUi;
        treeUi.enabled = false;
        EXPECT_EQ(tree.OnUpdateCommand(command.id, treeUi), command.tree) << command.id;
        EXPECT_EQ(treeUi.enabled, command.treeEnabled) << command.id;
        EXPECT_EQ(tree.OnCommand(command.id), command.tree) << command.id;
    }
    // Exactly two of the commands emit OtherPaneRequested from each view, in table order, the
    // first with true and the second with false.
    ASSERT_EQ(listPane.count(), 2);
    EXPECT_TRUE(listPane.at(0).at(0).toBool());
    EXPECT_FALSE(listPane.at(1).at(0).toBool());
    ASSERT_EQ(treePane.count(), 2);
    EXPECT_TRUE(treePane.at(0).at(0).toBool());
    EXPECT_FALSE(treePane.at(1).at(0).toBool());
}

} // namespace
