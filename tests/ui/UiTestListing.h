#pragma once

// Listings made by hand for the window's tests, and receivers that ignore what
// a refresh tells them besides the list.

#include "analysis/Listing.h"
#include "analysis/ListingRefresh.h"
#include "analysis/SizeText.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct STestRow {
    std::string name;
    TByteCount size = 0;
    bool isFolder = false;
    std::uint64_t unreadable = 0;
    std::int64_t modified = 0; // 0: no time known
};

// A listing of the rows in the order a refresh gives: size key descending,
// equal keys by name bytes.
inline SListing MakeListing(std::vector<STestRow> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const STestRow& a, const STestRow& b) {
        const std::uint32_t keyA = SizeKey(a.size);
        const std::uint32_t keyB = SizeKey(b.size);
        return keyA != keyB ? keyA > keyB : a.name < b.name;
    });
    SListing listing;
    listing.path = "/test/";
    for (const STestRow& row : rows) {
        SFolderEntry entry;
        entry.nameOffset = listing.names.size();
        entry.nameLength = static_cast<std::uint16_t>(row.name.size());
        entry.size = row.size;
        entry.isFolder = row.isFolder;
        entry.unreadable = row.unreadable;
        entry.hasModified = row.modified != 0;
        entry.modified = row.modified;
        entry.key = SizeKey(row.size);
        listing.names += row.name;
        listing.rows.push_back(entry);
    }
    listing.count = listing.rows.size();
    listing.listed = true;
    return listing;
}

class CIgnoredReceivers : public IPathBar, public IMessagePane, public IMessageBox {
  public:
    void SetCurrentPath(const std::string&) override {}
    void SetMessageText(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
};

// Shows the listing in list through the refresh's display step.
inline void Show(const SListing& listing, IListControl& list) {
    CIgnoredReceivers receivers;
    ShowListing(std::make_shared<const SListing>(listing),
                SRefreshTargets{list, receivers, receivers, receivers, nullptr});
}
