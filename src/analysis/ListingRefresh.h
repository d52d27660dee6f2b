#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/ListControl.h"
#include "analysis/Listing.h"

#include <cstdint>
#include <string>

// The receivers of a refresh besides the list. The window and the headless
// listing each implement them; tests record what they are given.
class IPathBar {
  public:
    virtual ~IPathBar() = default;
    virtual void SetCurrentPath(const std::string& path) = 0;
};

class IMessagePane {
  public:
    virtual ~IMessagePane() = default;
    virtual void SetMessageText(const std::string& text) = 0;
};

class IMessageBox {
  public:
    virtual ~IMessageBox() = default;
    // Shows text with an OK button and returns when the user has closed it.
    virtual void ShowMessage(const std::string& text) = 0;
};

// Busy indication around a refresh, and handing the list the keyboard focus at
// its end. Both are optional: a headless refresh has neither.
class IRefreshShell {
  public:
    virtual ~IRefreshShell() = default;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Gives the list the focus, keeps its selection shown and makes its view
    // the active one.
    virtual void ActivateList() = 0;
};

struct SRefreshTargets {
    IListControl& list;
    IPathBar& pathBar;
    IMessagePane& messagePane;
    IMessageBox& messageBox;
    IRefreshShell* shell = nullptr;
};

// Puts a computed listing into the receivers, on the caller's thread, in this
// order: empties the list; shows kClusterSizeFailure in the message box when
// the cluster size fell back (and waits for it); adds one row per entry in the
// value's order (Name, Attr "d" for a folder, Size text, Modified text or ""
// when no time is known; the key as the row's parameter; in one step through
// SetRows where the list offers it); sorts the rows by
// CompareSizeKeys with 0; shows the path in the path bar; scrolls to row 0;
// ends the wait cursor; shows the summary in the message pane; selects and
// focuses row 0; makes the list the active view. The caller began the wait
// cursor when it started the refresh.
void ShowListing(const std::shared_ptr<const SListing>& shown, const SRefreshTargets& targets);

// Lists path in one go on the caller's thread: begins the wait cursor, empties
// the list, computes the listing (ComputeListing) and shows it (ShowListing),
// then stores its normalised path and cluster size in path and clusterSize.
//
// An empty path throws CInvalidArgException after the list was emptied and
// the wait cursor ended, leaving path, clusterSize and the bars as they were.
// The walk may use other threads.
SListing Rescan(std::string& path, std::int32_t& clusterSize, const SRefreshServices& services,
                const SRefreshTargets& targets);
