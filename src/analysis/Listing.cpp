#include "analysis/Listing.h"

#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps the rows whose sizes are known: files whose status was read before
// the stop, folders the walk finished. Returns how many were dropped.
std::uint64_t KeepCompleteRows(std::vector<SFolderEntry>& rows) {
    const auto kept =
        std::remove_if(rows.begin(), rows.end(), [](const SFolderEntry& row) { return !row.complete; });
    const auto dropped = static_cast<std::uint64_t>(rows.end() - kept);
    rows.erase(kept, rows.end());
    return dropped;
}

} // namespace

SListing ComputeListing(const std::string& path, const SRefreshServices& services) {
    SListing listing;
    listing.path = WithTrailingSeparator(path, kNativeSeparator);

    if (const auto space = services.disk.QueryDisk(listing.path)) {
        listing.clusterSize = space->clusterSize;
    } else {
        listing.clusterSize = kDefaultClusterSize;
        listing.clusterSizeFellBack = true;
    }

    SWalkControl control;
    control.clusterSize = listing.clusterSize;
    control.cancel = services.cancel;
    control.counted = services.counted;
    if (services.counted) {
        // A walker that only reports through the callback still keeps the
        // polled count going.
        control.progress = [counted = services.counted, progress = services.progress](std::uint64_t entries) {
            // Never back: a walker that keeps the count itself may have moved
            // it past this report already.
            std::uint64_t seen = counted->load(std::memory_order_relaxed);
            while (entries > seen &&
                   !counted->compare_exchange_weak(seen, entries, std::memory_order_relaxed)) {
            }
            if (progress)
                progress(entries);
        };
    } else {
        control.progress = services.progress;
    }
    SFolderListing walked = services.walker.ListFolder(listing.path, control);

    listing.listed = walked.listed;
    listing.error = walked.error;
    listing.identity = walked.identity;
    listing.hasIdentity = walked.hasIdentity;
    listing.stopped = walked.cancelled;
    if (walked.walkError != 0) {
        // Sums that could not be finished must not be shown as sizes.
        listing.listed = false;
        listing.error = walked.walkError;
    } else {
        listing.names = std::move(walked.names);
        listing.rows = std::move(walked.entries);
        if (listing.stopped)
            listing.leftOut = KeepCompleteRows(listing.rows);
    }

    for (SFolderEntry& row : listing.rows) {
        row.key = SizeKey(row.size);
        listing.total += row.size + static_cast<TByteCount>(listing.clusterSize);
        listing.unreadable += row.unreadable;
    }
    listing.count = listing.rows.size();

    // One sort with the whole order in its comparison, rather than a sort by
    // name and a stable sort by key, which would need a second copy of the
    // rows. The name offset settles equal names: the walker appends names in
    // the order it gives the entries.
    const std::string_view names = listing.names;
    std::sort(
        listing.rows.begin(), listing.rows.end(), [names](const SFolderEntry& a, const SFolderEntry& b) {
            if (a.key != b.key)
                return a.key > b.key;
            const int byName =
                names.substr(a.nameOffset, a.nameLength).compare(names.substr(b.nameOffset, b.nameLength));
            if (byName != 0)
                return byName < 0;
            return a.nameOffset < b.nameOffset;
        });

    listing.summary =
        FormatSummary(listing.total, listing.count, listing.path, listing.clusterSize, services.disk);
    return listing;
}

std::string RowModifiedText(const SFolderEntry& row) {
    return row.hasModified ? FormatModifiedTime(row.modified) : std::string();
}
