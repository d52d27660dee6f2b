#pragma once

#include <memory>

#include <cstdint>
#include <string>

struct SListing;

// The operations the listing needs from a report list. Rows are numbered from
// 0; each row holds an item text (column 0), texts of sub-items 1 to 3 and one
// integer parameter (the row's size key). The window's list and the headless
// listing both implement it.
class IListControl {
  public:
    using CompareFunction = int (*)(std::intptr_t param1, std::intptr_t param2, std::intptr_t sortParam);

    virtual ~IListControl() = default;

    virtual void DeleteAllItems() = 0;

    // Optional: replaces every row with the listing's rows in the listing's
    // order, each with the texts and parameter that one InsertItem and three
    // SetItemText calls of the listing refresh would give it, in one step.
    // Returns false, changing nothing, for a list that does not do this; the
    // refresh then adds the rows one by one.
    // A list that does keeps listing itself as the value it shows, for the
    // commands that act on its rows (see CListingModel::Shown).
    virtual bool SetRows(const std::shared_ptr<const SListing>& listing) {
        (void)listing;
        return false;
    }

    // Adds a row with the given text and parameter. A list that keeps its rows
    // in ascending name order places the row by its text and ignores index.
    // Returns the index the row took, or -1 on failure.
    virtual int InsertItem(int index, const std::string& text, std::intptr_t param) = 0;

    // Sets the text of sub-item 1 to 3 (0 is the item text) of an existing row.
    // Returns false for a row or sub-item that does not exist.
    virtual bool SetItemText(int row, int subItem, const std::string& text) = 0;

    // Reorders the rows by compare(param of a, param of b, sortParam): negative
    // puts a first. Rows that compare equal keep their relative order.
    virtual void SortItems(CompareFunction compare, std::intptr_t sortParam) = 0;

    // Scrolls the row into view; does nothing for a row that does not exist.
    virtual void EnsureVisible(int row) = 0;

    // Selects the row and makes it the focused row; does nothing for a row
    // that does not exist.
    virtual void SelectAndFocus(int row) = 0;

    // The first selected row after start (from the top for -1), or -1.
    virtual int GetNextSelected(int start) const = 0;

    // The text of a row's sub-item, empty for a row that does not exist.
    virtual std::string GetItemText(int row, int subItem) const = 0;

    virtual std::intptr_t GetItemData(int row) const = 0;
    virtual int GetItemCount() const = 0;
};
