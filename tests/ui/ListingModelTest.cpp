#include "platform/ListingModel.h"

#include "UiTestListing.h"
#include "analysis/MemoryListControl.h"
#include "analysis/NameText.h"

#include <QAbstractItemModelTester>
#include <QIcon>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const IListControl& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0));
    return names;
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

TEST(ListingModelTest, InsertedRowsTakeTheirPlaceByNameBytes) {
    CListingModel model;
    struct SInsert {
        const char* name;
        std::intptr_t param;
        int expectedIndex;
    };
    // Bytes compare as unsigned: "Z" < "a" < "\xC3\xA9" < "\xFF"; an equal
    // name goes after the ones already there; the asked index is ignored.
    const SInsert inserts[] = {
        {"m", 1, 0}, {"\xC3\xA9t\xC3\xA9", 2, 1}, {"Z", 3, 0}, {"a", 4, 1}, {"\xFF", 5, 4}, {"m", 6, 3},
        {"", 7, 0},
    };
    for (const SInsert& insert : inserts)
        EXPECT_EQ(model.InsertItem(0, insert.name, insert.param), insert.expectedIndex) << insert.name;

    EXPECT_EQ(Names(model), (std::vector<std::string>{"", "Z", "a", "m", "m", "\xC3\xA9t\xC3\xA9", "\xFF"}));
    EXPECT_EQ(model.GetItemData(3), 1);
    EXPECT_EQ(model.GetItemData(4), 6);
    EXPECT_EQ(model.rowCount(), 7);

    // The same inserts give the same rows as the headless list.
    CMemoryListControl memory;
    for (const SInsert& insert : inserts)
        memory.InsertItem(0, insert.name, insert.param);
    EXPECT_EQ(Names(model), Names(memory));
}

TEST(ListingModelTest, SubItemTextsAreSetPerRowAndCheckTheirArguments) {
    CListingModel model;
    model.InsertItem(0, "b", 1);
    model.InsertItem(0, "a", 2);
    EXPECT_TRUE(model.SetItemText(1, 2, "1.5K"));
    EXPECT_TRUE(model.SetItemText(1, 1, "d"));
    EXPECT_TRUE(model.SetItemText(0, 3, "07/Mar/2006 09:05:01"));
    EXPECT_EQ(model.GetItemText(1, 2), "1.5K");
    EXPECT_EQ(model.GetItemText(1, 1), "d");
    EXPECT_EQ(model.GetItemText(0, 3), "07/Mar/2006 09:05:01");
    EXPECT_EQ(model.GetItemText(0, 2), "");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QString("1.5K"));

    for (const auto& [row, subItem] : std::vector<std::pair<int, int>>{{2, 1}, {-1, 1}, {0, 0}, {0, 4}})
        EXPECT_FALSE(model.SetItemText(row, subItem, "x")) << row << "," << subItem;
    EXPECT_EQ(model.GetItemText(5, 0), "");
    EXPECT_EQ(model.GetItemText(0, 4), "");
    EXPECT_EQ(model.GetItemData(5), 0);
}

TEST(ListingModelTest, SortByKeyIsStableAndSelectionFollowsTheRows) {
    CListingModel model;
    // Keys 10, 30, 10, 30, 20 inserted under names that fix the name order.
    const std::vector<std::pair<std::string, std::intptr_t>> rows = {
        {"a", 10}, {"b", 30}, {"c", 10}, {"d", 30}, {"e", 20}};
    for (const auto& [name, key] : rows)
        model.InsertItem(0, name, key);
    model.SelectAndFocus(2); // "c"

    model.SortItems(CompareSizeKeys, 0);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"b", "d", "e", "a", "c"}));
    EXPECT_EQ(model.GetNextSelected(-1), 4);
    EXPECT_EQ(model.SelectionModel()->currentIndex().row(), 4);

    // After a sort by key a new row goes last, until the list is emptied.
    EXPECT_EQ(model.InsertItem(0, "Item!", 0), 5);
    model.DeleteAllItems();
    EXPECT_EQ(model.GetItemCount(), 0);
    EXPECT_EQ(model.GetNextSelected(-1), -1);
    model.InsertItem(0, "z", 0);
    EXPECT_EQ(model.InsertItem(0, "Item!", 0), 0);
}

TEST(ListingModelTest, SelectionRoundTripsThroughTheSharedSelectionModel) {
    CListingModel model;
    // Nothing to select on an empty list.
    model.SelectAndFocus(0);
    model.EnsureVisible(0);
    EXPECT_FALSE(model.SelectionModel()->hasSelection());
    EXPECT_EQ(model.GetNextSelected(-1), -1);

    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        model.InsertItem(0, name, 0);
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
    model.InsertItem(0, "a", 0);
    model.InsertItem(0, "b", 0);
    model.EnsureVisible(1);
    model.EnsureVisible(2);
    model.EnsureVisible(-1);
    EXPECT_EQ(asked, (std::vector<int>{1}));
}

TEST(ListingModelTest, HeadingsAndAlignmentOfTheFourColumns) {
    CListingModel model;
    model.InsertItem(0, "a", 0);
    struct SColumn {
        const char* heading;
        Qt::Alignment alignment;
        int width;
    };
    const SColumn columns[] = {{"Name", Qt::AlignLeft, 280},
                               {"Attr", Qt::AlignRight, 32},
                               {"Size", Qt::AlignRight, 128},
                               {"Modified", Qt::AlignRight, 160}};
    ASSERT_EQ(model.columnCount(), 4);
    for (int column = 0; column < 4; ++column) {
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
    for (const bool bulk : {false, true}) {
        CListingModel model;
        if (bulk) {
            std::vector<STestRow> rows;
            for (const SCase& item : cases)
                rows.push_back({item.name, 100, false, 0, 0});
            Show(MakeListing(rows), model);
        } else {
            for (const SCase& item : cases)
                model.InsertItem(0, item.name, 0);
        }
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
}

TEST(ListingModelTest, RowsWithUnreadableFoldersBelowAreMarkedWithTextsUnchanged) {
    const SListing listing = MakeListing({
        {"clean", 4000, true, 0, 1'141'720'701},
        {"one", 3000, true, 1, 1'141'720'701},
        {"many", 2000, true, 12, 1'141'720'701},
        {"file", 1000, false, 0, 0},
    });
    CListingModel model;
    Show(listing, model);
    CMemoryListControl memory;
    Show(listing, memory);

    struct SExpected {
        const char* name;
        const char* tooltip;
    };
    const SExpected expected[] = {{"clean", nullptr},
                                  {"one", "1 entry below could not be read in full"},
                                  {"many", "12 entries below could not be read in full"},
                                  {"file", nullptr}};
    ASSERT_EQ(model.GetItemCount(), 4);
    const qint64 plainFolderIcon =
        model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().cacheKey();
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model.GetItemText(row, 0), expected[row].name);
        for (int column = 0; column < 4; ++column) {
            // The four texts are what the headless list holds for the row.
            EXPECT_EQ(model.GetItemText(row, column), memory.GetItemText(row, column));
            EXPECT_EQ(model.data(model.index(row, column)).toString().toStdString(),
                      column == 0 ? EscapeName(memory.GetItemText(row, 0)) : memory.GetItemText(row, column));
            const QVariant tooltip = model.data(model.index(row, column), Qt::ToolTipRole);
            if (expected[row].tooltip)
                EXPECT_EQ(tooltip.toString(), QString(expected[row].tooltip)) << row;
            else
                EXPECT_FALSE(tooltip.isValid()) << row;
        }
        const QIcon icon = model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>();
        EXPECT_FALSE(icon.isNull()) << row;
        if (row == 1 || row == 2) {
            EXPECT_NE(icon.cacheKey(), plainFolderIcon) << "row " << row << " carries no mark";
        }
    }
    EXPECT_EQ(model.GetItemText(1, 1), "d");
    EXPECT_EQ(model.GetItemText(3, 1), "");
}

TEST(ListingModelTest, ABulkListingOfManyRowsGoesInWithOneResetAndTheRefreshTexts) {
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
    EXPECT_EQ(layouts, 0); // already in key order: the sort moves nothing
    ASSERT_EQ(model.GetItemCount(), kRows);
    // Each row holds the texts the row-by-row refresh would set for the
    // listing's row at the same place.
    const auto expectedText = [&](int row, int column) -> std::string {
        const SFolderEntry& entry = listing.rows[static_cast<std::size_t>(row)];
        switch (column) {
        case 0:
            return std::string(listing.Name(entry));
        case 1:
            return entry.isFolder ? "d" : "";
        case 2:
            return FormatSize(entry.size);
        default:
            return RowModifiedText(entry);
        }
    };
    for (const int row : {0, 1, 999, 50'000, kRows - 1}) {
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(model.GetItemText(row, column), expectedText(row, column)) << row << "," << column;
        EXPECT_EQ(model.GetItemData(row), SizeKey(listing.rows[static_cast<std::size_t>(row)].size)) << row;
    }
    EXPECT_EQ(model.GetNextSelected(-1), 0);
    EXPECT_EQ(model.GetNextSelected(0), -1);

    // A text set afterwards replaces only that sub-item of that row.
    EXPECT_TRUE(model.SetItemText(5, 2, "changed"));
    EXPECT_EQ(model.GetItemText(5, 2), "changed");
    EXPECT_EQ(model.GetItemText(5, 1), expectedText(5, 1));
    EXPECT_EQ(model.GetItemText(5, 3), expectedText(5, 3));
    EXPECT_EQ(model.GetItemText(6, 2), expectedText(6, 2));
}

TEST(ListingModelTest, PassesTheModelTesterThroughEveryOperation) {
    CModelWarnings warnings;
    CModelWarnings::Messages().clear();
    CListingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    for (const char* name : {"c", "a", "\xFF", "b"})
        model.InsertItem(0, name, static_cast<std::intptr_t>(name[0]));
    model.SetItemText(1, 1, "d");
    model.SetItemText(2, 2, "12K");
    model.SelectAndFocus(2);
    model.SortItems(CompareSizeKeys, 0);
    model.DeleteAllItems();
    Show(MakeListing({{"x", 10, true, 2, 0}, {"y", 20, false, 0, 0}, {"\xC3", 30, false, 0, 0}}), model);
    model.InsertItem(0, "Item!", 0);
    model.SortItems(CompareSizeKeys, 1);
    model.DeleteAllItems();

    EXPECT_TRUE(CModelWarnings::Messages().empty()) << CModelWarnings::Messages().front();
}

} // namespace
