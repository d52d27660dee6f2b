#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/ListControl.h"
#include "analysis/Listing.h"

#include <memory>
#include <string>

// The receivers of a refresh besides the list. The window implements them;
// tests record what they are given.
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
// its end. The window begins the wait cursor when it starts a refresh;
// ShowListing ends it. Optional: a listing shown without a shell has neither.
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
// the cluster size fell back (and waits for it); shows the listing's rows in
// its order (SetRows); shows the path in the path bar; scrolls to row 0; ends
// the wait cursor; shows the summary in the message pane; selects and focuses
// row 0; makes the list the active view. The caller began the wait cursor
// when it started the refresh.
void ShowListing(const std::shared_ptr<const SListing>& shown, const SRefreshTargets& targets);
