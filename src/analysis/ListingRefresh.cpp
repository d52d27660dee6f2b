/*
 * Puts a computed listing into the list and the window's other receivers on the calling thread, in
 * the order that ListingRefresh.h sets out.
 */
#include "analysis/ListingRefresh.h"

void ShowListing(const std::shared_ptr<const SListing>& shown, const SRefreshTargets& targets) {
    const SListing& listing = *shown;
    IListControl& list = targets.list;
    // Emptied before the message box waits, so the old rows are not shown while that box is open.
    list.DeleteAllItems();
    if (listing.clusterSizeFellBack)
        targets.messageBox.ShowMessage(kClusterSizeFailure);
    // The value's rows are in list order already: nothing to sort.
    list.SetRows(shown);

    targets.pathBar.SetCurrentPath(listing.path);
    list.EnsureVisible(0);
    if (targets.shell)
        targets.shell->EndWaitCursor();
    targets.messagePane.SetMessageText(listing.summary);

    list.SelectAndFocus(0);
    if (targets.shell)
        targets.shell->ActivateList();
}
