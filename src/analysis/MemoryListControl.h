#pragma once

#include "analysis/ListControl.h"

#include <array>
#include <string>
#include <vector>

// A list held in memory, for the headless listing and for tests. Like a list
// with ascending sort order, an inserted row goes to its place by name (byte
// order; equal names after the ones already there) whatever index is asked.
// After a sort by key there is no name order to keep and a new row goes last,
// until the list is emptied.
//
// Rows live in blocks of bounded size so that inserting one row costs the
// search plus the move of one block, not of the whole list: 100,000 inserts
// stay far from quadratic. Not thread-safe.
class CMemoryListControl : public IListControl {
  public:
    struct SRow {
        std::array<std::string, 4> texts;
        std::intptr_t param = 0;
        bool selected = false;
        bool focused = false;
    };

    void DeleteAllItems() override;
    int InsertItem(int index, const std::string& text, std::intptr_t param) override;
    bool SetItemText(int row, int subItem, const std::string& text) override;
    void SortItems(CompareFunction compare, std::intptr_t sortParam) override;
    void EnsureVisible(int row) override;
    void SelectAndFocus(int row) override;
    int GetNextSelected(int start) const override;
    std::string GetItemText(int row, int subItem) const override;
    std::intptr_t GetItemData(int row) const override;
    int GetItemCount() const override;

    // The row that EnsureVisible last asked for, -1 when none.
    int VisibleRow() const { return m_nVisibleRow; }

    // The rows in list order, for readers that take them all.
    std::vector<SRow> TakeRows();

  private:
    const SRow* Find(int row) const;
    SRow* Find(int row);

    std::vector<std::vector<SRow>> m_blocks;
    int m_nCount = 0;
    int m_nVisibleRow = -1;
    bool m_bNameOrder = true;
};
