#include "analysis/ListingRefresh.h"

#include "analysis/SizeText.h"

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
    // Leaves the cursor to someone else to end.
    void Release() { m_pShell = nullptr; }

  private:
    IRefreshShell* m_pShell;
};

} // namespace

void ShowListing(const std::shared_ptr<const SListing>& shown, const SRefreshTargets& targets) {
    const SListing& listing = *shown;
    IListControl& list = targets.list;
    list.DeleteAllItems();
    if (listing.clusterSizeFellBack)
        targets.messageBox.ShowMessage(kClusterSizeFailure);

    if (!list.SetRows(shown)) {
        std::string name;
        for (const SFolderEntry& row : listing.rows) {
            name.assign(listing.Name(row));
            const int index = list.InsertItem(0, name, static_cast<std::int32_t>(row.key));
            if (index >= 0) {
                list.SetItemText(index, 2, FormatSize(row.size));
                list.SetItemText(index, 1, row.isFolder ? "d" : "");
                list.SetItemText(index, 3, RowModifiedText(row));
            }
        }
    }
    list.SortItems(CompareSizeKeys, 0);

    targets.pathBar.SetCurrentPath(listing.path);
    list.EnsureVisible(0);
    if (targets.shell)
        targets.shell->EndWaitCursor();
    targets.messagePane.SetMessageText(listing.summary);

    list.SelectAndFocus(0);
    if (targets.shell)
        targets.shell->ActivateList();
}

SListing Rescan(std::string& path, std::int32_t& clusterSize, const SRefreshServices& services,
                const SRefreshTargets& targets) {
    CWaitCursorScope waitCursor(targets.shell);
    targets.list.DeleteAllItems();
    auto listing = std::make_shared<SListing>(ComputeListing(path, services));
    waitCursor.Release(); // from here ShowListing takes it down
    ShowListing(listing, targets);
    path = listing->path;
    clusterSize = listing->clusterSize;
    return *listing;
}
