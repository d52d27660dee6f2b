#pragma once

#include <memory>
#include <string>

struct SListing;

// What showing a listing needs from the window's list, and what the window
// reads back from it. Rows are numbered from 0 in the order shown: the shown
// listing's own order until the user sorts the list, and again with every
// new listing; column 0 is the name, 1 to 3 are Attr, Size and Modified.
class IListControl {
  public:
    virtual ~IListControl() = default;

    // Shows no rows, and no listing.
    virtual void DeleteAllItems() = 0;

    // Shows the listing's rows in the listing's order, keeping the listing
    // itself as the value it shows for the commands that act on its rows
    // (see CListingModel::Shown). Replaces whatever was shown.
    virtual void SetRows(const std::shared_ptr<const SListing>& listing) = 0;

    // Scrolls the row into view; does nothing for a row that does not exist.
    virtual void EnsureVisible(int row) = 0;

    // Selects the row and makes it the focused row; does nothing for a row
    // that does not exist.
    virtual void SelectAndFocus(int row) = 0;

    // The first selected row after start (from the top for -1), or -1.
    virtual int GetNextSelected(int start) const = 0;

    // The text of a row's column as the listing gives it (the name's exact
    // bytes, "d" or "", the size text, the modified time or ""); empty for a
    // row or column that does not exist.
    virtual std::string GetItemText(int row, int column) const = 0;

    virtual int GetItemCount() const = 0;
};
