/*
 * Keeps a folder's rows while its walk runs and, on request, turns them into a provisional
 * listing. Listed copies the rows once and publishes them by setting m_bListed last. RowWalked
 * stores each walked folder row's end and counts it. Snapshot copies the rows, puts in the ends
 * known so far and sorts them. Each reader loads m_bListed with acquire before it touches what
 * Listed wrote, so a RowWalked that comes before Listed is dropped.
 */
#include "analysis/WalkRows.h"

#include "analysis/PathRules.h"
#include "analysis/SizeText.h"

#include <algorithm>
#include <string_view>

void CWalkRows::Listed(const SFolderListing& listing) {
    // Once a listing has been taken, later ones are ignored. A listing with more rows than
    // kMaxRowsSoFar leaves Version at 0 and Snapshot null.
    if (m_bListed.load(std::memory_order_relaxed) || listing.entries.size() > kMaxRowsSoFar)
        return;
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const SFolderEntry& entry = listing.entries[i];
        // Only these rows get a slot. A mount point, or a folder row not marked complete, keeps
        // its listed row in every snapshot.
        if (entry.isFolder && !entry.mountPoint && entry.complete)
            folders.push_back(i);
    }
    // A folder with nothing to walk is whole as soon as it is listed: its
    // listing comes at once.
    if (folders.empty())
        return;
    m_names = listing.names;
    m_entries = listing.entries;
    m_devices = listing.devices;
    m_identity = listing.identity;
    m_bHasIdentity = listing.hasIdentity;
    m_pWalked = std::make_unique<SWalked[]>(folders.size());
    m_folders = std::move(folders);
    // The release store comes after every copy above, so a thread that sees true also sees the
    // rows whole.
    m_bListed.store(true, std::memory_order_release);
}

void CWalkRows::RowWalked(std::size_t index, const SFolderEntry& entry) {
    if (!m_bListed.load(std::memory_order_acquire))
        return;
    // index is the row's position in the listing. m_folders is ascending, so a binary search finds
    // its slot, and a row that has none is ignored.
    const auto at = std::lower_bound(m_folders.begin(), m_folders.end(), index);
    if (at == m_folders.end() || *at != index)
        return;
    SWalked& walked = m_pWalked[static_cast<std::size_t>(at - m_folders.begin())];
    // A row already done keeps its first end, so m_nWalked counts each row once.
    if (walked.done.load(std::memory_order_relaxed))
        return;
    walked.entry = entry;
    // entry is written before this release store, so Snapshot's acquire load of done sees it.
    walked.done.store(true, std::memory_order_release);
    m_nWalked.fetch_add(1, std::memory_order_release);
}

std::uint64_t CWalkRows::Version() const {
    if (!m_bListed.load(std::memory_order_acquire))
        return 0;
    // Listed alone gives 1, so it differs from 0 before any row is walked; 3 folders walked give
    // 4.
    return 1 + m_nWalked.load(std::memory_order_acquire);
}

std::shared_ptr<const SListing> CWalkRows::Snapshot(const std::string& path, ESizeMeasure measure) const {
    if (!m_bListed.load(std::memory_order_acquire))
        return nullptr;
    auto listing = std::make_shared<SListing>();
    listing->path = WithTrailingSeparator(path, kNativeSeparator);
    listing->identity = m_identity;
    listing->hasIdentity = m_bHasIdentity;
    listing->names = m_names;
    listing->rows = m_entries;
    listing->devices = m_devices;
    listing->measure = measure;
    listing->listed = true;
    listing->provisional = true;
    for (std::size_t k = 0; k < m_folders.size(); ++k) {
        SFolderEntry& row = listing->rows[m_folders[k]];
        if (m_pWalked[k].done.load(std::memory_order_acquire)) {
            row = m_pWalked[k].entry;
        } else {
            // A folder not yet done has its size zeroed and is marked counting, which the sort
            // below places after every sized row.
            row.counting = true;
            row.size = 0;
        }
    }
    for (SFolderEntry& row : listing->rows)
        row.key = row.counting ? 0 : SizeKey(row.size);
    listing->count = listing->rows.size();
    const std::string_view names = listing->names;
    // Sized rows come first, largest first, then the counting ones. Ties are broken by name bytes,
    // then by name offset, so equal names still get one fixed order.
    std::sort(
        listing->rows.begin(), listing->rows.end(), [names](const SFolderEntry& a, const SFolderEntry& b) {
            if (a.counting != b.counting)
                return b.counting;
            if (!a.counting && a.size != b.size)
                return a.size > b.size;
            const int byName =
                names.substr(a.nameOffset, a.nameLength).compare(names.substr(b.nameOffset, b.nameLength));
            if (byName != 0)
                return byName < 0;
            return a.nameOffset < b.nameOffset;
        });
    return listing;
}
