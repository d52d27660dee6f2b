/*
 * These tests drive the in-memory list control only through its public calls and check its results
 * by reading rows back. Each insert places its row by the byte order of the name, whatever index
 * is asked, and returns where the row went; a row placed after an equal name goes after it. Texts,
 * data, selection and focus travel with their row through later inserts and sorts. Sorting by size
 * keys is stable, and TakeRows hands back the rows in display order and leaves the list empty.
 */
#include "analysis/MemoryListControl.h"
#include "analysis/SizeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads one sub-item of every row, top to bottom, using only the IListControl interface, so a test
// can compare a whole column at once.
std::vector<std::string> Column(const IListControl& list, int subItem) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, subItem));
    return texts;
}

TEST(MemoryListControlTest, InsertKeepsByteOrderAndReturnsTheIndexTaken) {
    CMemoryListControl list;
    // The asked-for index is always 0, as the refresh asks; the row goes by name.
    EXPECT_EQ(list.InsertItem(0, "m", 1), 0);
    // "z" sorts after "m", so it lands at index 1; "a" then goes before both, at 0.
    EXPECT_EQ(list.InsertItem(0, "z", 2), 1);
    EXPECT_EQ(list.InsertItem(0, "a", 3), 0);
    // The asked-for 5 is past the end and is ignored; "Z" (0x5A) sorts before "a" (0x61).
    EXPECT_EQ(list.InsertItem(5, "Z", 4), 0);        // upper case sorts before lower case
    // The first byte 0xC3 is above 'z' (0x7A), so this name goes last, at index 4 of five rows.
    EXPECT_EQ(list.InsertItem(0, "\xC3\xA9", 5), 4); // bytes from 0x80 sort after ASCII
    EXPECT_EQ(list.InsertItem(0, "n", 6), 3);

    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Z", "a", "m", "n", "z", "\xC3\xA9"}));
    EXPECT_EQ(list.GetItemCount(), 6);
    // Data follows its row: row 0 is "Z", which was inserted with 4.
    EXPECT_EQ(list.GetItemData(0), 4);
    EXPECT_EQ(list.GetItemData(5), 5);
}

TEST(MemoryListControlTest, EqualNamesGoAfterTheOnesAlreadyThere) {
    CMemoryListControl list;
    list.InsertItem(0, "b", 1);
    list.InsertItem(0, "a", 2);
    // The second "a" goes after the first at index 1, and "b" moves down to 3.
    EXPECT_EQ(list.InsertItem(0, "a", 3), 1);
    EXPECT_EQ(list.InsertItem(0, "a", 4), 2);
    EXPECT_EQ(list.GetItemData(0), 2);
    EXPECT_EQ(list.GetItemData(1), 3);
    EXPECT_EQ(list.GetItemData(2), 4);
    EXPECT_EQ(list.GetItemData(3), 1);
}

TEST(MemoryListControlTest, SetItemTextReachesTheRowInserted) {
    CMemoryListControl list;
    const int z = list.InsertItem(0, "z", 0);
    ASSERT_TRUE(list.SetItemText(z, 2, "size of z"));
    // Inserting "a" moves "z" to row 1; the size text set on "z" must move with it.
    const int a = list.InsertItem(0, "a", 0);
    ASSERT_TRUE(list.SetItemText(a, 2, "size of a"));
    ASSERT_TRUE(list.SetItemText(a, 1, "d"));
    ASSERT_TRUE(list.SetItemText(a, 3, "when"));

    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"size of a", "size of z"}));
    EXPECT_EQ(list.GetItemText(0, 1), "d");
    // A sub-item never set reads as empty.
    EXPECT_EQ(list.GetItemText(1, 1), "");
    EXPECT_EQ(list.GetItemText(0, 3), "when");
}

TEST(MemoryListControlTest, BadRowsAndSubItemsAreRefused) {
    CMemoryListControl list;
    EXPECT_FALSE(list.SetItemText(0, 1, "x"));
    list.InsertItem(0, "only", 7);
    // With one row, the cases are a negative row, rows past the end, a negative sub-item and
    // sub-item 4.
    const std::vector<std::pair<int, int>> bad = {{-1, 1}, {1, 1}, {0, -1}, {0, 4}, {100, 0}};
    for (const auto& [row, subItem] : bad) {
        EXPECT_FALSE(list.SetItemText(row, subItem, "x")) << row << "," << subItem;
        EXPECT_EQ(list.GetItemText(row, subItem), "") << row << "," << subItem;
    }
    EXPECT_EQ(list.GetItemText(0, 0), "only");
    // Data of a row past the end reads as 0.
    EXPECT_EQ(list.GetItemData(1), 0);
}

TEST(MemoryListControlTest, SortByKeyIsLargestFirstAndStable) {
    CMemoryListControl list;
    // Names in order; keys with ties so that stability shows.
    const std::vector<std::pair<std::string, std::int64_t>> rows = {
        {"a", 1001}, {"b", 50}, {"c", 1009}, {"d", 30000000000}, {"e", 1005}, {"f", 0}, {"g", 50},
    };
    // Inserting in reverse still leaves the rows in name order a to g, which is the order ties
    // must keep.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = list.InsertItem(0, it->first, SizeKey(it->second));
        list.SetItemText(row, 2, FormatSize(it->second));
    }
    // Param 0 puts the largest key first; a, c and e come out in name order, so their keys compare
    // equal.
    list.SortItems(CompareSizeKeys, 0);

    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"d", "a", "c", "e", "b", "g", "f"}));
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"30.0G", "1k", "1k", "1k", "50", "50", "0"}));

    std::vector<std::string> taken;
    // TakeRows returns rows in display order and empties the list.
    for (const auto& row : list.TakeRows())
        taken.push_back(row.texts[0]);
    EXPECT_EQ(taken, (std::vector<std::string>{"d", "a", "c", "e", "b", "g", "f"}));
    EXPECT_EQ(list.GetItemCount(), 0);
}

// Enough rows that an unstable sort would reorder equal keys (a handful of
// rows is sorted stably by most sorts anyway).
TEST(MemoryListControlTest, SortKeepsNameOrderAmongManyEqualKeys) {
    CMemoryListControl list;
    // A fixed seed keeps each run the same; keys 0 to 4 give about 600 rows for each key.
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d", i);
        // Zero padding makes byte order match the order of i.
        list.InsertItem(0, name, static_cast<std::intptr_t>(random() % 5));
    }
    list.SortItems(CompareSizeKeys, 0);
    ASSERT_EQ(list.GetItemCount(), 3000);
    for (int row = 1; row < list.GetItemCount(); ++row) {
        const auto before = list.GetItemData(row - 1);
        const auto after = list.GetItemData(row);
        ASSERT_GE(before, after) << "at row " << row;
        if (before == after) {
            ASSERT_LT(list.GetItemText(row - 1, 0), list.GetItemText(row, 0)) << "at row " << row;
        }
    }
}

// A non-zero param puts the smallest key first, and ties keep name order, so "b" stays before "d".
TEST(MemoryListControlTest, SortWithNonZeroParamIsSmallestFirst) {
    CMemoryListControl list;
    list.InsertItem(0, "a", 30);
    list.InsertItem(0, "b", 10);
    list.InsertItem(0, "c", 20);
    list.InsertItem(0, "d", 10);
    list.SortItems(CompareSizeKeys, 1);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"b", "d", "c", "a"}));
}

TEST(MemoryListControlTest, EmptyListIgnoresVisibleAndSelection) {
    CMemoryListControl list;
    // None of these calls may fail on an empty list; -1 stands for no row.
    list.SortItems(CompareSizeKeys, 0);
    list.EnsureVisible(0);
    list.SelectAndFocus(0);
    EXPECT_EQ(list.VisibleRow(), -1);
    EXPECT_EQ(list.GetNextSelected(-1), -1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_TRUE(list.TakeRows().empty());
}

TEST(MemoryListControlTest, SelectionAndVisibleRow) {
    CMemoryListControl list;
    list.InsertItem(0, "a", 1);
    list.InsertItem(0, "b", 2);
    list.InsertItem(0, "c", 3);
    EXPECT_EQ(list.GetNextSelected(-1), -1);

    list.SelectAndFocus(0);
    EXPECT_EQ(list.GetNextSelected(-1), 0);
    // GetNextSelected looks only after the row it is given.
    EXPECT_EQ(list.GetNextSelected(0), -1);

    list.SelectAndFocus(2);
    EXPECT_EQ(list.GetNextSelected(0), 2);
    // Row 7 is past the end, so the selection and focus set on row 2 are kept.
    list.SelectAndFocus(7);
    EXPECT_EQ(list.GetNextSelected(2), -1);

    list.EnsureVisible(1);
    EXPECT_EQ(list.VisibleRow(), 1);
    // Row 3 is past the end, so the visible row stays 1.
    list.EnsureVisible(3);
    EXPECT_EQ(list.VisibleRow(), 1);

    const auto rows = list.TakeRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2].selected);
    EXPECT_TRUE(rows[2].focused);
    // Focus moved from row 0 to row 2, so row 0 no longer has it.
    EXPECT_FALSE(rows[0].focused); // one row holds the focus
    EXPECT_FALSE(rows[1].selected);
}

TEST(MemoryListControlTest, DeleteAllItemsEmptiesAndRestoresNameOrder) {
    CMemoryListControl list;
    list.InsertItem(0, "b", 1);
    list.InsertItem(0, "a", 2);
    list.SelectAndFocus(0);
    list.EnsureVisible(1);
    // Sorting before the delete checks that DeleteAllItems also brings back placement by name.
    list.SortItems(CompareSizeKeys, 0);
    list.DeleteAllItems();

    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetNextSelected(-1), -1);
    EXPECT_EQ(list.VisibleRow(), -1);

    // The next listing is placed by name again.
    EXPECT_EQ(list.InsertItem(0, "y", 0), 0);
    EXPECT_EQ(list.InsertItem(0, "x", 0), 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"x", "y"}));
}

// A large folder: the rows are spread over many blocks, so a row placed
// wrongly at a block's edge or a wrong index after a split would show here.
TEST(MemoryListControlTest, HundredThousandRowsInRandomOrder) {
    constexpr int kRows = 100000;
    std::vector<std::string> names;
    names.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Some names repeat, so that equal names meet at block edges too.
        names.push_back("n" + std::to_string((i * 7919) % (kRows - 1000)));
    }
    std::mt19937 random(42);
    std::shuffle(names.begin(), names.end(), random);

    CMemoryListControl list;
    for (int i = 0; i < kRows; ++i) {
        // The param records the insert order, so equal names can be checked later.
        const int row = list.InsertItem(0, names[static_cast<std::size_t>(i)], i);
        ASSERT_GE(row, 0);
        ASSERT_EQ(list.GetItemText(row, 0), names[static_cast<std::size_t>(i)]) << "insert " << i;
        ASSERT_EQ(list.GetItemData(row), i) << "insert " << i;
        // Every 997th insert sets a sub-item 2 text, so later checks can show that each text stays
        // on its own row.
        if (i % 997 == 0) {
            ASSERT_TRUE(list.SetItemText(row, 2, std::to_string(i)));
        }
    }
    ASSERT_EQ(list.GetItemCount(), kRows);

    std::vector<std::string> sorted = names;
    // std::sort on std::string compares bytes, which matches how the inserts place rows.
    std::sort(sorted.begin(), sorted.end());
    const auto rows = list.TakeRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].texts[0] != sorted[i])
            ++mismatches;
        // Among equal names the earlier insert comes first.
        if (i > 0 && rows[i].texts[0] == rows[i - 1].texts[0]) {
            EXPECT_LT(rows[i - 1].param, rows[i].param) << "at row " << i;
        }
        // The expected text is the param for rows whose param is a multiple of 997; every other
        // row expects an empty text.
        const std::string expected = rows[i].param % 997 == 0 ? std::to_string(rows[i].param) : "";
        EXPECT_EQ(rows[i].texts[2], expected) << "at row " << i;
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
