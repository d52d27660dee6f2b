#include "ui/ListingModel.h"

#include "UiTestListing.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"

#include <QAbstractItemModelTester>
#include <QIcon>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const CListingModel& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0));
    return names;
}

// The texts the listing gives its row at index row: the name's exact bytes,
// "d" for a folder, the size text and the modified time ("" when unknown).
std::string ListingText(const SListing& listing, std::size_t row, int column) {
    const SFolderEntry& entry = listing.rows[row];
    switch (column) {
    case CListingModel::NameColumn:
        return std::string(listing.Name(entry));
    case CListingModel::AttrColumn:
        return entry.isFolder ? "d" : "";
    case CListingModel::SizeColumn:
        return FormatSize(entry.size);
    default:
        return RowModifiedText(entry);
    }
}

std::shared_ptr<const SListing> Shared(std::vector<STestRow> rows) {
    return std::make_shared<const SListing>(MakeListing(std::move(rows)));
}

// Collects the warnings a QAbstractItemModelTester reports while it lives.
class CModelWarnings {
  public:
    CModelWarnings() { m_previous = qInstallMessageHandler(&CModelWarnings::Record); }
    ~CModelWarnings() { qInstallMessageHandler(m_previous); }
    CModelWarnings(const CModelWarnings&) = delete;
    CModelWarnings& operator=(const CModelWarnings&) = delete;

    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }

  private:
    static void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            Messages().push_back(text.toStdString());
    }
    QtMessageHandler m_previous = nullptr;
};

// The model shows the listing's rows in the listing's order, never an order
// of its own: here the order a listing has (largest key first, then the
// names' bytes as unsigned), which a sort by name or by text would break.
TEST(ListingModelTest, RowsAreTheListingsInItsOrder) {
    const auto listing = Shared({{"m", 50},
                                 {"\xC3\xA9t\xC3\xA9", 50},
                                 {"Z", 50},
                                 {"a", 50},
                                 {"\xFF", 50},
                                 {"big", 90'000},
                                 {"", 50},
                                 {"huge", 30'000'000'000}});
    CListingModel model;
    model.SetRows(listing);

    EXPECT_EQ(Names(model),
              (std::vector<std::string>{"huge", "big", "", "Z", "a", "m", "\xC3\xA9t\xC3\xA9", "\xFF"}));
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.Shown().get(), listing.get()); // the very value, not a copy
    for (int row = 0; row < model.GetItemCount(); ++row)
        for (int column = 0; column < CListingModel::ColumnCount; ++column)
            EXPECT_EQ(model.GetItemText(row, column),
                      ListingText(*listing, static_cast<std::size_t>(row), column))
                << row << "," << column;
}

// Rows and columns that do not exist read as nothing; an emptied list shows
// no rows, no listing and no selection.
TEST(ListingModelTest, MissingRowsReadAsNothingAndEmptyingForgetsTheListing) {
    CListingModel model;
    EXPECT_EQ(model.Shown(), nullptr);
    EXPECT_EQ(model.GetItemText(0, 0), "");
    Show(MakeListing({{"a", 10, true, 0, 0}, {"b", 5}}), model);
    ASSERT_NE(model.Shown(), nullptr);
    for (const auto& [row, column] : std::vector<std::pair<int, int>>{{2, 0}, {-1, 0}, {0, -1}, {0, 4}})
        EXPECT_EQ(model.GetItemText(row, column), "") << row << "," << column;
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{0}));

    model.DeleteAllItems();
    EXPECT_EQ(model.GetItemCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.Shown(), nullptr);
    EXPECT_EQ(model.GetNextSelected(-1), -1);
    EXPECT_TRUE(model.SelectedRows().empty());
    EXPECT_EQ(model.GetItemText(0, 0), "");

    // A folder with nothing in it: a listing with no rows, none selected.
    Show(MakeListing({}), model);
    EXPECT_NE(model.Shown(), nullptr);
    EXPECT_EQ(model.GetItemCount(), 0);
    EXPECT_EQ(model.GetNextSelected(-1), -1);
    EXPECT_TRUE(model.SelectedRows().empty());
}

// A new listing replaces the rows and the listing of the one before.
TEST(ListingModelTest, ANewListingReplacesTheOld) {
    CListingModel model;
    const auto first = Shared({{"old", 10}, {"zzz", 20}, {"more", 30}});
    const auto second = Shared({{"new", 5}});
    model.SetRows(first);
    model.SelectAndFocus(2);
    Show(*second, model);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"new"}));
    EXPECT_EQ(model.Shown()->rows.size(), 1u);
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{0}));
}

TEST(ListingModelTest, SelectionRoundTripsThroughTheSharedSelectionModel) {
    CListingModel model;
    // Nothing to select on an empty list.
    model.SelectAndFocus(0);
    model.EnsureVisible(0);
    EXPECT_FALSE(model.SelectionModel()->hasSelection());
    EXPECT_EQ(model.GetNextSelected(-1), -1);

    model.SetRows(Shared({{"a", 60}, {"b", 50}, {"c", 40}, {"d", 30}, {"e", 20}, {"f", 10}}));
    model.SelectAndFocus(3);
    EXPECT_EQ(model.GetNextSelected(-1), 3);
    EXPECT_EQ(model.GetNextSelected(3), -1);
    EXPECT_EQ(model.SelectionModel()->currentIndex().row(), 3);
    model.SelectAndFocus(99); // no such row: nothing changes
    EXPECT_EQ(model.GetNextSelected(-1), 3);

    // A selection made in a view (rows 1, 4 and 5, whole rows, in two ranges
    // given out of order) is walked from the top, one row at a time.
    QItemSelection selection;
    selection.select(model.index(4, 0), model.index(5, CListingModel::ColumnCount - 1));
    selection.select(model.index(1, 0), model.index(1, CListingModel::ColumnCount - 1));
    model.SelectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    std::vector<int> walked;
    for (int row = model.GetNextSelected(-1); row != -1; row = model.GetNextSelected(row))
        walked.push_back(row);
    EXPECT_EQ(walked, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{1, 4, 5}));

    // SelectAndFocus replaces the selection.
    model.SelectAndFocus(0);
    EXPECT_EQ(model.GetNextSelected(-1), 0);
    EXPECT_EQ(model.GetNextSelected(0), -1);
}

TEST(ListingModelTest, EnsureVisibleAsksTheViewOnlyForRowsThatExist) {
    CListingModel model;
    std::vector<int> asked;
    model.SetEnsureVisibleHandler([&](int row) { asked.push_back(row); });
    model.EnsureVisible(0);
    model.SetRows(Shared({{"a", 0}, {"b", 0}}));
    model.EnsureVisible(1);
    model.EnsureVisible(2);
    model.EnsureVisible(-1);
    EXPECT_EQ(asked, (std::vector<int>{1}));
}

TEST(ListingModelTest, HeadingsAndAlignmentOfTheColumns) {
    CListingModel model;
    Show(MakeListing({{"a", 0}}), model);
    struct SColumn {
        const char* heading;
        Qt::Alignment alignment;
        int width;
    };
    const SColumn columns[] = {{"Name", Qt::AlignLeft, 280},  {"Attr", Qt::AlignRight, 32},
                               {"Size", Qt::AlignRight, 128}, {"Modified", Qt::AlignRight, 160},
                               {"Share", Qt::AlignRight, 96}, {"Items", Qt::AlignRight, 80}};
    ASSERT_EQ(model.columnCount(), 6);
    for (int column = 0; column < 6; ++column) {
        const SColumn& expected = columns[column];
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), QString(expected.heading));
        const auto heading =
            model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto cell = model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(heading & Qt::AlignHorizontal_Mask, expected.alignment) << expected.heading;
        EXPECT_EQ(cell & Qt::AlignHorizontal_Mask, expected.alignment) << expected.heading;
        EXPECT_EQ(CListingModel::ColumnWidth(column), expected.width);
    }
}

TEST(ListingModelTest, NamesAreShownEscapedAndKeptExactly) {
    struct SCase {
        std::string name;
        const char* shown;
    };
    const SCase cases[] = {
        {"plain \xC3\xA9t\xC3\xA9", "plain \xC3\xA9t\xC3\xA9"},
        {"bad\xFF\xFE", "bad\\xFF\\xFE"},
        {"two\nlines\tand tab", "two\\nlines\\tand tab"},
        // A right-to-left override would reverse the rest of the row.
        {"\xE2\x80\xAEtxt.exe", "\\xE2\\x80\\xAEtxt.exe"},
        {"back\\slash", "back\\\\slash"},
    };
    std::vector<STestRow> rows;
    for (const SCase& item : cases)
        rows.push_back({item.name, 100, false, 0, 0});
    CListingModel model;
    Show(MakeListing(rows), model);
    ASSERT_EQ(model.GetItemCount(), 5);
    for (int row = 0; row < model.GetItemCount(); ++row) {
        const std::string exact = model.GetItemText(row, 0);
        const SCase* item = nullptr;
        for (const SCase& candidate : cases)
            if (candidate.name == exact)
                item = &candidate;
        ASSERT_NE(item, nullptr) << "row " << row << " lost its name's bytes";
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(model.data(index).toString(), QString::fromUtf8(item->shown)) << item->shown;
        const QByteArray bytes = model.data(index, Qt::UserRole).toByteArray();
        EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), item->name);
    }
}

TEST(ListingModelTest, RowsWithUnreadableFoldersBelowAreMarkedWithTextsUnchanged) {
    const SListing listing = MakeListing({
        {"clean", 4000, true, 0, 1'141'720'701},
        {"one", 3000, true, 1, 1'141'720'701},
        {"many", 2000, true, 12, 1'141'720'701},
        {"file", 1000, false, 0, 0},
        {"marked file", 500, false, 2, 0},
    });
    CListingModel model;
    Show(listing, model);

    struct SExpected {
        const char* name;
        const char* tooltip;
    };
    const SExpected expected[] = {{"clean", nullptr},
                                  {"one", "1 entry below could not be read in full"},
                                  {"many", "12 entries below could not be read in full"},
                                  {"file", nullptr},
                                  {"marked file", "2 entries below could not be read in full"}};
    ASSERT_EQ(model.GetItemCount(), 5);
    const auto iconKey = [&](int row) {
        return model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.GetItemText(row, 0), expected[row].name);
        for (int column = 0; column < 4; ++column) {
            // The four texts are the listing's, the mark changes none of them.
            const std::string text = ListingText(listing, static_cast<std::size_t>(row), column);
            EXPECT_EQ(model.GetItemText(row, column), text);
            EXPECT_EQ(model.data(model.index(row, column)).toString().toStdString(),
                      column == 0 ? EscapeName(text) : text);
            const QVariant tooltip = model.data(model.index(row, column), Qt::ToolTipRole);
            if (expected[row].tooltip)
                EXPECT_EQ(tooltip.toString(), QString(expected[row].tooltip)) << row;
            else
                EXPECT_FALSE(tooltip.isValid()) << row;
        }
        EXPECT_FALSE(model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>().isNull()) << row;
    }
    EXPECT_EQ(model.GetItemText(1, 1), "d");
    EXPECT_EQ(model.GetItemText(3, 1), "");
    // Folders and files, plain and marked: four different icons.
    EXPECT_NE(iconKey(0), iconKey(3)) << "a folder looks like a file";
    EXPECT_NE(iconKey(1), iconKey(0)) << "a marked folder carries no mark";
    EXPECT_EQ(iconKey(2), iconKey(1));
    EXPECT_NE(iconKey(4), iconKey(3)) << "a marked file carries no mark";
    EXPECT_NE(iconKey(4), iconKey(1));
}

// A row a stopped walk cut short reads "d?" and says why on its Attr.
TEST(ListingModelTest, AnIncompleteRowIsMarkedAndSaysSo) {
    SListing listing = MakeListing({{"cut", 3000, true, 0, 0}, {"whole", 1000, true, 0, 0}});
    listing.rows[0].complete = false;
    CListingModel model;
    Show(listing, model);
    EXPECT_EQ(model.GetItemText(0, 1), "d?");
    EXPECT_EQ(model.GetItemText(1, 1), "d");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(),
              "?: the walk was stopped before this was counted in full; its size is what was counted so far");
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::ToolTipRole).isValid());
}

TEST(ListingModelTest, ABulkListingOfManyRowsGoesInWithOneResetAndItsTexts) {
    constexpr int kRows = 100'000;
    std::vector<STestRow> rows;
    rows.reserve(kRows);
    char name[32];
    for (int i = 0; i < kRows; ++i) {
        std::snprintf(name, sizeof name, "entry-%06d", (i * 7919) % kRows);
        // Sizes repeat every 1,000 rows, so many rows share a key and keep
        // their name order among themselves.
        rows.push_back(
            {name, static_cast<TByteCount>((i % 1000) * 37 + 1), i % 3 == 0, 0, 1'141'720'701 + i});
    }
    const SListing listing = MakeListing(rows);

    CListingModel model;
    int resets = 0;
    int layouts = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    Show(listing, model);

    EXPECT_EQ(resets, 2);  // emptied, then filled in one step
    EXPECT_EQ(layouts, 0); // already in list order: nothing moves
    ASSERT_EQ(model.GetItemCount(), kRows);
    for (const int row : {0, 1, 999, 50'000, kRows - 1}) {
        for (int column = 0; column < 4; ++column) {
            const std::string text = ListingText(listing, static_cast<std::size_t>(row), column);
            EXPECT_EQ(model.GetItemText(row, column), text) << row << "," << column;
            EXPECT_EQ(model.data(model.index(row, column)).toString().toStdString(),
                      column == 0 ? EscapeName(text) : text)
                << row << "," << column;
        }
    }
    EXPECT_EQ(model.GetNextSelected(-1), 0);
    EXPECT_EQ(model.GetNextSelected(0), -1);
}

// Rows that tell every column's order apart from the listing's own: sizes
// that share a key but differ, against their names' order ("m" and "n"),
// names whose bytes sort differently from their text, a row without a time.
SListing SortFixture() {
    return MakeListing({{"n", 59, false, 0, 300},
                        {"m", 51, false, 0, 100},
                        {"Z", 2000, true, 0, 200},
                        {"\xC3\xA9", 7000, false, 0, 0},
                        {"a", 400, true, 0, 500},
                        {"\xFF", 90, false, 0, 400}});
}

TEST(ListingModelTest, SortsByEachColumnBothWaysTiesKeepingTheListingsOrder) {
    const SListing listing = SortFixture();
    CListingModel model;
    Show(listing, model);
    ASSERT_EQ(Names(model), (std::vector<std::string>{"\xC3\xA9", "Z", "a", "\xFF", "m", "n"}));
    struct SCase {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> names;
    };
    const SCase cases[] = {
        // Bytes as unsigned: 'Z' < 'a' < 0xC3 < 0xFF.
        {CListingModel::NameColumn, Qt::AscendingOrder, {"Z", "a", "m", "n", "\xC3\xA9", "\xFF"}},
        {CListingModel::NameColumn, Qt::DescendingOrder, {"\xFF", "\xC3\xA9", "n", "m", "a", "Z"}},
        // "" before "d"; ties keep the listing's order either way.
        {CListingModel::AttrColumn, Qt::AscendingOrder, {"\xC3\xA9", "\xFF", "m", "n", "Z", "a"}},
        {CListingModel::AttrColumn, Qt::DescendingOrder, {"Z", "a", "\xC3\xA9", "\xFF", "m", "n"}},
        // Exact sizes: n's 59 before m's 51, though their keys tie.
        {CListingModel::SizeColumn, Qt::DescendingOrder, {"\xC3\xA9", "Z", "a", "\xFF", "n", "m"}},
        {CListingModel::SizeColumn, Qt::AscendingOrder, {"m", "n", "\xFF", "a", "Z", "\xC3\xA9"}},
        {CListingModel::ShareColumn, Qt::DescendingOrder, {"\xC3\xA9", "Z", "a", "\xFF", "n", "m"}},
        // The row without a time is last both ways.
        {CListingModel::ModifiedColumn, Qt::AscendingOrder, {"m", "Z", "n", "\xFF", "a", "\xC3\xA9"}},
        {CListingModel::ModifiedColumn, Qt::DescendingOrder, {"a", "\xFF", "n", "Z", "m", "\xC3\xA9"}},
        // No tree, no counts: nothing moves.
        {CListingModel::ItemsColumn, Qt::DescendingOrder, {"\xC3\xA9", "Z", "a", "\xFF", "m", "n"}},
        // Outside the columns: the listing's own order again.
        {-1, Qt::AscendingOrder, {"\xC3\xA9", "Z", "a", "\xFF", "m", "n"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == Qt::AscendingOrder ? " up" : " down"));
        model.sort(c.column, c.order);
        EXPECT_EQ(Names(model), c.names);
        EXPECT_EQ(model.SortColumn(), c.column);
        // Every column's text is the row's shown there.
        for (int row = 0; row < model.rowCount(); ++row) {
            const std::size_t at = model.ListingRow(row);
            EXPECT_EQ(listing.Name(listing.rows[at]), c.names[static_cast<std::size_t>(row)]);
            for (int column = 0; column < CListingModel::BaseColumnCount; ++column)
                EXPECT_EQ(model.GetItemText(row, column), ListingText(listing, at, column));
        }
    }
}

// The selection and the current row follow their listing rows through a
// sort; SelectedRows names listing rows in the order shown; a new listing
// comes back in its own order.
TEST(ListingModelTest, SortingKeepsTheSelectionOnItsRowsUntilANewListing) {
    const SListing listing = SortFixture();
    CListingModel model;
    Show(listing, model);
    // Listing rows 1 ("Z") and 4 ("m"); "m" is current.
    model.SelectionModel()->clearSelection();
    model.SelectionModel()->select(model.index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model.SelectionModel()->setCurrentIndex(model.index(4, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(model.SelectedRows(), (std::vector<std::size_t>{1, 4}));

    model.sort(CListingModel::NameColumn, Qt::DescendingOrder); // \xFF \xC3\xA9 n m a Z
    EXPECT_EQ(model.GetNextSelected(-1), 3);
    EXPECT_EQ(model.GetNextSelected(3), 5);
    EXPECT_EQ(model.GetNextSelected(5), -1);
    EXPECT_EQ(model.SelectionModel()->currentIndex().row(), 3);
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{4, 1})); // as shown: m, then Z

    // A row selected on screen after the sort is the row it shows.
    model.SelectAndFocus(0);
    ASSERT_EQ(model.SelectedRows().size(), 1u);
    EXPECT_EQ(listing.Name(listing.rows[model.SelectedRows().front()]), "\xFF");

    Show(listing, model);
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"\xC3\xA9", "Z", "a", "\xFF", "m", "n"}));
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{0})); // the refresh's first row
}

TEST(ListingModelTest, ShareIsThePartOfTheTotalToATenthRounded) {
    struct SCase {
        TByteCount size, total;
        const char* text;
    };
    const TByteCount huge = TByteCount{1} << 80;
    const SCase cases[] = {
        {0, 1000, "0.0%"},
        {1000, 1000, "100.0%"},
        {423, 1000, "42.3%"},
        {4235, 10000, "42.4%"},
        {4234, 10000, "42.3%"},
        {1, 3, "33.3%"},
        {2, 3, "66.7%"},
        {5, 0, ""},
        {huge / 3, huge, "33.3%"},
        {999'999, 1'000'000, "100.0%"},
        {1, 1'000'000, "0.0%"},
        // A row larger than its folder (a scan file may say so) stops at the whole.
        {2000, 1000, "100.0%"},
        {huge, 1, "100.0%"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CListingModel::FormatShare(c.size, c.total), c.text)
            << ToDecimal(c.size) << "/" << ToDecimal(c.total);

    SListing listing = MakeListing({{"a", 300}, {"b", 100}});
    listing.total = 1000;
    CListingModel model;
    Show(listing, model);
    EXPECT_EQ(model.GetItemText(0, CListingModel::ShareColumn), "30.0%");
    EXPECT_DOUBLE_EQ(
        model.data(model.index(1, CListingModel::ShareColumn), CListingModel::ShareRole).toDouble(), 0.1);
    EXPECT_EQ(model.GetItemText(0, CListingModel::ItemsColumn), ""); // no tree
}

TEST(ListingModelTest, PassesTheModelTesterThroughEveryOperation) {
    CModelWarnings warnings;
    CModelWarnings::Messages().clear();
    CListingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    Show(MakeListing({{"c", 30, true, 0, 0}, {"a", 10}, {"\xFF", 20, false, 3, 0}, {"b", 10}}), model);
    model.SelectAndFocus(2);
    model.EnsureVisible(1);
    model.sort(CListingModel::NameColumn, Qt::AscendingOrder);
    model.sort(CListingModel::ModifiedColumn, Qt::DescendingOrder);
    model.sort(-1);
    model.DeleteAllItems();
    model.sort(CListingModel::SizeColumn); // nothing shown
    Show(MakeListing({{"x", 10, true, 2, 0}, {"y", 20, false, 0, 0}, {"\xC3", 30, false, 0, 0}}), model);
    model.SetRows(Shared({{"only", 1}})); // replaced without emptying first
    Show(MakeListing({}), model);
    model.DeleteAllItems();

    EXPECT_TRUE(CModelWarnings::Messages().empty()) << CModelWarnings::Messages().front();
}

} // namespace
