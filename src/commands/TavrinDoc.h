#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class IProcessStarter;

// How a refresh ended. The listing itself is the document's (GetListing).
struct SRefreshOutcome {
    enum class EState {
        Finished, // every sum is known
        Stopped,  // StopRefresh was called: the listing keeps the complete rows
        Failed,   // the computation raised an error: failure says which
    };
    EState state = EState::Finished;
    // The text to show for a failure: the error's own text ("The parameter is
    // incorrect." for an empty path), "Out of memory." when memory ran out,
    // "Internal application error." for an error without a text.
    std::string failure;
};

// The document: the current folder path, the cluster size the last listing
// was counted with, that listing, and the refresh that makes the next one.
//
// A refresh computes a listing of the current path (ComputeListing) on a
// worker thread; the owner polls Progress() and TakeOutcome() (the window,
// from a timer) or waits (WaitOutcome, for the headless listing and tests).
// Each refresh that was started ends in exactly one outcome, handed out once.
// The path, the cluster size and the listing change only inside TakeOutcome
// and WaitOutcome, on the owner's thread; the worker never writes them.
//
// The navigation commands set the path and start a refresh, so a window only
// routes its keys and buttons to them. Not thread-safe: one owner thread
// calls every member. The walker and the disk query must outlive the document
// and are used by one refresh at a time.
class CTavrinDoc {
  public:
    // The first path: "/", the root, the one folder that exists on every
    // system and holds everything a user may want to measure.
    static constexpr const char* kInitialPath = "/";

    CTavrinDoc(IFolderWalker& walker, const IDiskQuery& disk);
    // Stops a running refresh and waits for its worker to end.
    ~CTavrinDoc();
    CTavrinDoc(const CTavrinDoc&) = delete;
    CTavrinDoc& operator=(const CTavrinDoc&) = delete;

    // The current folder path, as the last command set it; after a refresh
    // has ended it carries its trailing separator.
    const std::string& GetPath() const { return m_strPath; }
    // The path the last open named ("" at first and after OnNewDocument).
    const std::string& GetPathName() const { return m_strPathName; }
    // A save names the file it wrote as the path name; the path stays.
    void SetPathName(const std::string& pathName) { m_strPathName = pathName; }
    // What the last listing was counted with; kDefaultClusterSize at first.
    std::int32_t GetClusterSize() const { return m_nClusterSize; }
    // The last listing an outcome delivered: empty at first, and after a
    // refresh that failed.
    const SListing& GetListing() const { return m_listing; }

    // Navigation. Each sets the path and starts a refresh unless it says
    // otherwise.
    // Goes up to the parent of the current path; without one (at "/") does
    // nothing at all and returns false.
    bool OnGoUp();
    // Lists the current path again.
    void OnRescan();
    // The start of New: forgets the path name the last open set.
    void OnNewDocument();
    // OK in the "Select disk" dialog: takes the text exactly as typed (an
    // empty text makes the refresh fail with "The parameter is incorrect.").
    void OnSelectDisk(const std::string& typedPath);
    // Opens fullPath (already a full path): becomes the path and the path name.
    void OnOpenDocument(const std::string& fullPath);
    // Opens a path as a user gave it: makes it full against currentFolder
    // (FullPathName) and, unless that is exactly the path name already,
    // opens it and returns true; returns false and does nothing when it is.
    // Throws CInvalidArgException for an empty path.
    bool OpenPath(std::string_view path, std::string_view currentFolder);

    // Opens the entry name (exact bytes, a name in the current path) in a new
    // window: when its status shows a folder (a link is followed, as opening
    // that path would), starts a new instance through starter with the
    // folder's full path and a trailing separator as its one argument, and
    // returns true. An empty name, an entry that is no folder or whose status
    // cannot be read: false, nothing else. A start that fails writes
    // "CreateProcess failed (<errno>).\n" to standard output and gives false.
    // The document itself does not change.
    bool OpenInNewWindow(const std::string& name, IProcessStarter& starter) const;

    // Starts a refresh of the current path on a worker thread. A refresh that
    // is still running is stopped first and its outcome discarded (this waits
    // for its walk to notice the stop). When no thread can be started the
    // refresh runs on the calling thread before this returns; its outcome is
    // then waiting.
    void StartRefresh();
    // Asks the running refresh to stop; it then ends with the state Stopped.
    // Nothing when none runs.
    void StopRefresh();
    // Whether a refresh was started whose outcome has not been taken.
    bool IsRefreshing() const { return m_pRun != nullptr; }
    // Entries counted so far by the refresh that runs (0 when none). Cheap;
    // meant to be polled a few times a second.
    std::uint64_t Progress() const;
    // How many entries the running refresh will likely have counted when it
    // ends, where that can be known without guessing: what the last finished
    // refresh of the same path in this run counted, or, for the root of a
    // filesystem, the files and folders that filesystem holds. 0 when it
    // cannot be known or no refresh runs. Cheap, like Progress.
    std::uint64_t ExpectedCount() const;

    // The outcome of the refresh, if it has ended; nullopt while it runs and
    // when no outcome is due. Never blocks. On an outcome that is not Failed,
    // the path, the cluster size and the listing take the refresh's.
    std::optional<SRefreshOutcome> TakeOutcome();
    // Like TakeOutcome, but waits for the refresh to end (nullopt only when
    // none was started).
    std::optional<SRefreshOutcome> WaitOutcome();
    // Waits at most timeout.
    std::optional<SRefreshOutcome> WaitOutcomeFor(std::chrono::milliseconds timeout);

  private:
    struct SResult;
    struct SRun;
    static SResult Compute(SRun& run);
    std::optional<SRefreshOutcome> Finish();
    void Discard();

    IFolderWalker& m_walker;
    const IDiskQuery& m_disk;
    std::string m_strPath = kInitialPath;
    std::string m_strPathName;
    std::int32_t m_nClusterSize = kDefaultClusterSize;
    SListing m_listing;
    // What each path counted the last time a refresh of it finished.
    std::map<std::string, std::uint64_t> m_lastCounts;
    std::unique_ptr<SRun> m_pRun;
};
