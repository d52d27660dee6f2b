#include "analysis/ListingRefresh.h"

#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"
#include "analysis/TimeText.h"

namespace {

// Takes the wait cursor down however the refresh ends, an exception included.
class CWaitCursorScope {
  public:
    explicit CWaitCursorScope(IRefreshShell* shell) : m_pShell(shell) {
        if (m_pShell)
            m_pShell->BeginWaitCursor();
    }
    ~CWaitCursorScope() { End(); }
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

    void End() {
        if (m_pShell)
            m_pShell->EndWaitCursor();
        m_pShell = nullptr;
    }

  private:
    IRefreshShell* m_pShell;
};

} // namespace

SRescanResult Rescan(std::string& path, std::int32_t& clusterSize, const SRefreshServices& services,
                     const SRefreshTargets& targets) {
    CWaitCursorScope waitCursor(targets.shell);
    IListControl& list = targets.list;
    list.DeleteAllItems();

    path = WithTrailingSeparator(path, kNativeSeparator);

    if (const auto space = services.disk.QueryDisk(path)) {
        clusterSize = space->clusterSize;
    } else {
        targets.messageBox.ShowMessage(kClusterSizeFailure);
        clusterSize = kDefaultClusterSize;
    }

    SWalkControl control;
    control.clusterSize = clusterSize;
    control.progress = services.progress;
    control.cancel = services.cancel;
    SFolderListing listing = services.walker.ListFolder(path, control);

    SRescanResult result;
    result.listed = listing.listed;
    result.error = listing.error;
    result.cancelled = listing.cancelled;
    if (listing.cancelled) {
        listing.entries.clear(); // sums cut short would show wrong sizes
        listing.names.clear();
    }

    for (const SFolderEntry& entry : listing.entries) {
        const int row = list.InsertItem(0, std::string(listing.Name(entry)), SizeKey(entry.size));
        if (row >= 0) {
            list.SetItemText(row, 2, FormatSize(entry.size));
            list.SetItemText(row, 1, entry.isFolder ? "d" : "");
            list.SetItemText(row, 3, FormatModifiedTime(entry.modified));
        }
        ++result.count;
        result.total += entry.size + static_cast<TByteCount>(clusterSize);
    }
    list.SortItems(CompareSizeKeys, 0);

    targets.pathBar.SetCurrentPath(path);
    list.EnsureVisible(0);
    result.summary = FormatSummary(result.total, result.count, path, clusterSize, services.disk);
    waitCursor.End();
    targets.messagePane.SetMessageText(result.summary);

    list.SelectAndFocus(0);
    if (targets.shell)
        targets.shell->ActivateList();
    result.listing = std::move(listing);
    return result;
}
