#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/ListControl.h"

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

struct SRefreshServices {
    IFolderWalker& walker;
    const IDiskQuery& disk;
    // Progress and cancellation of the walk; the cluster size is the refresh's.
    std::function<void(std::uint64_t)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

struct SRescanResult {
    std::uint64_t count = 0;  // rows listed
    TByteCount total = 0;     // sum of the rows' sizes plus one cluster each
    std::string summary;
    bool listed = false;      // false: the folder could not be listed
    int error = 0;            // why, as an errno
    bool cancelled = false;   // the walk was cancelled: no rows are shown
    // The entries the rows were made from, in the file system's order, for
    // readers that want more than the texts (a name is unique in its folder).
    SFolderListing listing;
};

// The cluster size used until the first refresh asks the disk.
inline constexpr std::int32_t kDefaultClusterSize = 1024;

// The message shown when the disk of the path cannot be queried.
inline constexpr const char* kClusterSizeFailure = "unable to get true cluster size";

// Lists the folder path: empties the list, gives path its trailing separator,
// sets clusterSize from its filesystem (kDefaultClusterSize and one message
// box when that fails), adds one row per entry (Name, Attr "d" for a folder,
// Size text, Modified; the size key as the row's parameter), sorts the rows
// largest first, shows path in the path bar and the summary in the message
// pane, and selects and focuses row 0.
//
// A folder that cannot be listed gives no rows and a summary beginning
// "0 in 0 files". An empty path throws CInvalidArgException after the list
// was emptied, leaving path, clusterSize and the bars as they were. Runs on
// the caller's thread; the walk may use others.
SRescanResult Rescan(std::string& path, std::int32_t& clusterSize, const SRefreshServices& services,
                     const SRefreshTargets& targets);
