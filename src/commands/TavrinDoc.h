#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"
#include "analysis/ScanCompare.h"
#include "analysis/TreeJoin.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class INcduSource;
class IProcessStarter;
struct SImportedScan;

// What a command that would act on the disk says when the listing shown is
// of an imported scan: its entries are on another machine, or of another
// time, and a path here that happens to match is not theirs.
inline constexpr const char* kNotForImportedScan = "Not available for an imported scan";

// What asked for a refresh: what the document takes over once its listing
// arrives depends on it.
enum class ERefreshRequest {
    Open,       // an open: the path name becomes the path opened
    SelectDisk, // OK in "Select disk": the path name is forgotten
    GoUp,       // the parent of the listed folder
    Rescan,     // the listed folder again
    Browse,     // a folder of the walked tree, chosen in it, or another measure
    Import,     // a scan read from a file: the path name becomes the file
};

// How a refresh ended. The listing itself is the document's (GetListing).
struct SRefreshOutcome {
    enum class EState {
        Finished, // every sum is known
        Stopped,  // StopRefresh was called: the listing keeps the complete rows
        Failed,   // nothing to show: failure says why; the document is unchanged
    };
    EState state = EState::Finished;
    ERefreshRequest request = ERefreshRequest::Rescan;
    // The path the refresh was asked to list, as the command gave it.
    std::string path;
    // What the listing shows comes, in whole or in part, from an earlier
    // walk: it was read from the walked tree, or a walk of the parent of a
    // walked folder took that folder's tree in. It is as of its walkedAt.
    bool fromTree = false;
    // The text to show for a failure: "Cannot list <path>: <system text>" for
    // a folder that could not be opened or walked (a missing path, a file, an
    // unreadable folder), the error's own text ("The parameter is incorrect."
    // for an empty path), "Out of memory." when memory ran out, "Internal
    // application error." for an error without a text.
    std::string failure;
    // The listing the refresh computed: the document's new one, or, for a
    // failure, the one with nothing to show (its summary still names the
    // folder and its disk); null when the computation itself failed.
    std::shared_ptr<const SListing> listing;
    // A start-up comparison (OnCompare) whose older scan could not be read:
    // why, as "Cannot read the older scan <file>: <text>". The listing is
    // then shown alone, without a comparison.
    std::string compareFailure;
};

// The older scan the listings of a folder are compared with.
struct SComparison {
    std::shared_ptr<const CFolderTree> tree; // the older scan's tree
    std::string file;                        // the scan file it was read from
    std::string scannedPath;                 // the folder that scan was made of
    bool hasTimestamp = false;
    std::int64_t timestamp = 0; // when that scan was made
    // The folder compared with the older scan's root, with its trailing
    // separator: a listing of it or of a folder below is compared with the
    // folder at the same relative path; a listing above it is not compared.
    std::string root;
};

// The failure text of a listing that has nothing to show (ComputeListing gave
// listed false, no rows, and an errno), with the path shown readably; "" when
// the listing can be shown (a folder read in part still shows what was read).
std::string ListingFailure(const SListing& listing);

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
// The path, the path name and the listing are one value: they change
// together, when a refresh's listing arrives, never when a command starts
// one. So whatever a window shows of the document (the listing, its folder)
// is what its commands act on, even while a refresh runs or after one
// failed. The navigation commands start a refresh of the folder they name,
// so a window only routes its keys and buttons to them. Not thread-safe: one owner thread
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

    // The folder of the listing shown (kInitialPath before the first one),
    // with its trailing separator once a listing arrived.
    const std::string& GetPath() const { return m_strPath; }
    // The path the open of the listing shown named ("" at first and after a
    // listing chosen through "Select disk").
    const std::string& GetPathName() const { return m_strPathName; }
    // A save names the file it wrote as the path name; the path stays.
    void SetPathName(const std::string& pathName) { m_strPathName = pathName; }
    // What the last listing was counted with; kDefaultClusterSize at first.
    std::int32_t GetClusterSize() const { return m_nClusterSize; }
    // The last listing an outcome delivered: empty at first; a refresh that
    // failed leaves it as it was.
    const SListing& GetListing() const { return *m_pListing; }
    // The same value, to be held by whoever shows it and acts on it: it never
    // changes, a later listing is a new value.
    std::shared_ptr<const SListing> ShownListing() const { return m_pListing; }

    // Navigation. Each starts a refresh of the folder it names; the document
    // takes that folder over when the listing arrives.
    // Goes up to the parent of the listed folder; without one (at "/") does
    // nothing at all and returns false.
    bool OnGoUp();
    // Lists the listed folder again.
    void OnRescan();
    // Shows folder (an index into the shown listing's tree) from that
    // tree, with no walk: the refresh that makes its listing only reads
    // the tree. A folder the walk did not read to its end (cut by a stop,
    // unreadable) is walked instead. False, doing nothing, when the shown
    // listing has no tree or no such folder.
    bool ShowTreeFolder(std::uint32_t folder);
    // Walks folder (an index into the shown listing's tree, at or below or
    // above the folder listed) again and puts the new walk in its place in
    // the tree, then lists the folder listed from that tree, so every size
    // above the folder walked follows and the list stays where it was (the
    // folder walked is listed instead when the one listed is gone). When
    // the path no longer leads to the very folder the tree holds (device
    // and inode), or the walk does not end whole, the refresh fails with
    // kChangedSinceListed or why, and nothing changes. False, doing
    // nothing, when the shown listing has no tree, or folder is not one of
    // it, was removed, or is a mount point.
    bool RescanTreeFolder(std::uint32_t folder);
    // The full path of folder of shown's tree, with its trailing separator
    // (the tree's root is shown's path less its folder's relative path).
    static std::string TreeFolderPath(const SListing& shown, std::uint32_t folder);
    // The measure the next listings show; the shown folder is listed again
    // with it, from the tree where there is one.
    void SetMeasure(ESizeMeasure measure);
    // rows of shown (the listing shown) were deleted: they leave the walked
    // tree, and every folder above them loses their size at once, so that
    // the tree stays true before the rescan that checks the folder. The
    // document makes a new version of the tree (CFolderTree::WithRemoved),
    // which the next commands on the tree (a rescan, a folder of the tree,
    // the measure switch) start from; the listing shown, and whoever reads
    // its tree, keep the version they have. Rows are found by their place
    // in the tree (SListing::positions). Nothing when shown is not the
    // listing shown or has no tree.
    void OnEntriesRemoved(const SListing& shown, const std::vector<std::size_t>& rows);
    ESizeMeasure GetMeasure() const { return m_measure; }
    // OK in the "Select disk" dialog: lists the text exactly as typed (an
    // empty text makes the refresh fail with "The parameter is incorrect.");
    // its listing forgets the path name.
    void OnSelectDisk(const std::string& typedPath);
    // Opens fullPath (already a full path): its listing makes it the path
    // name.
    void OnOpenDocument(const std::string& fullPath);
    // Reads a scan from the source open gives (called on the worker, so that
    // a slow file or a pipe never holds the window) and lists the scanned
    // folder from its tree (ImportedListing). Progress counts the entries
    // read; a stop or a damaged file fails the refresh with the error's text
    // (a damaged file's names its line, column and byte), and the document
    // keeps what it showed. Once it arrives, file is the path name, and
    // every later listing of a folder of the scan (ShowTreeFolder, OnGoUp,
    // SetMeasure) is read from its tree, never from the disk, until a
    // refresh of a path (an open, Select disk) leaves it.
    void OnImport(std::string file, std::function<std::unique_ptr<INcduSource>()> open);
    // Whether the listing shown is of an imported scan.
    bool IsImported() const;
    // The scan the listing shown is of; null when it is of the disk.
    const std::shared_ptr<const SImportedScan>& ImportedScan() const { return m_pScan; }
    // Reads the older scan from the source openOld gives, then lists path
    // (already a full path) as an open does, or, when openNew is set, the
    // scan it gives as OnImport does, all on the worker; the listings that
    // follow are compared with the older scan for as long as the folder
    // listed is path or one below it (going in, up, the tree pane, the
    // measure switch, rescans). An older scan that cannot be read is said
    // in the outcome's compareFailure, and path is listed alone. An open,
    // Select disk or an import of another scan ends the comparison.
    void OnCompare(std::string oldFile, std::function<std::unique_ptr<INcduSource>()> openOld,
                   std::string path, std::function<std::unique_ptr<INcduSource>()> openNew);
    // The comparison the window is in; null when none.
    const std::shared_ptr<const SComparison>& Comparison() const { return m_pComparison; }
    // The changes of the listing shown since the older scan, computed when
    // it arrived; null when there is no comparison, or listing is not the
    // listing shown, or its folder is above the folder compared, or it was
    // stopped or read in part (what it lacks would pass for gone).
    std::shared_ptr<const SListingChanges> ChangesOf(const SListing& listing) const;
    // The path of listing's folder relative to the folder compared ("" for
    // that folder, "a/b" below it); nullopt without a comparison or for a
    // folder above or beside it.
    std::optional<std::string> ComparedRelative(const SListing& listing) const;
    // Whether OnGoUp has a folder to go to: always on the disk (at "/" it
    // does nothing), never at the root of an imported scan.
    bool CanGoUp() const;
    // Lists the folder that row (an index into shown's rows) is, from
    // shown's tree, with no walk. False, doing nothing, when shown is not
    // the listing shown or the row is no folder of its tree.
    bool ShowRowFolder(const SListing& shown, std::size_t row);
    // Opens a path as a user gave it: makes it full against currentFolder
    // (FullPathName) and, unless that is exactly the path name of a listing
    // of the disk already, opens it and returns true; returns false and does
    // nothing when it is. (An imported scan's path name is the scan file:
    // opening that path leaves the scan, as any open does.)
    // Throws CInvalidArgException for an empty path.
    bool OpenPath(std::string_view path, std::string_view currentFolder);
    // Called on the refresh's own thread as soon as its outcome is ready, so
    // that the owner can be woken (a queued call to its thread); it must not
    // touch the document. Empty: nothing. Set it while no refresh runs.
    void SetRefreshEndedHandler(std::function<void()> handler) { m_fnRefreshEnded = std::move(handler); }

    // Opens row (an index into shown's rows) of a listing a window shows in a
    // new window: when the entry of that name in the listing's folder is a
    // folder (its status is read, a link followed, as opening that path
    // would), starts a new instance through starter with the folder's full
    // path and a trailing separator as its one argument, and returns true. A
    // row that does not exist, an entry that is no folder or whose status
    // cannot be read: false, nothing else. A start that fails writes
    // "CreateProcess failed (<errno>).\n" to standard output and gives false.
    // The document itself does not change.
    static bool OpenInNewWindow(const SListing& shown, std::size_t row, IProcessStarter& starter);

    // Starts a refresh of path on a worker thread. A refresh that
    // is still running is stopped first and its outcome discarded (this waits
    // for its walk to notice the stop). When no thread can be started the
    // refresh runs on the calling thread before this returns; its outcome is
    // then waiting.
    void StartRefresh(std::string path, ERefreshRequest request);
    // The same for a folder of a walked tree: the listing is read from it.
    void StartTreeRefresh(std::shared_ptr<const CFolderTree> tree, std::uint32_t folder, std::string path,
                          ERefreshRequest request);
    // Asks the running refresh to stop; it then ends with the state Stopped.
    // Nothing when none runs.
    void StopRefresh();
    // Stops the running refresh, waits for its worker and drops its outcome
    // (for an owner that goes away). Nothing when none runs.
    void DiscardRefresh() { Discard(); }
    // Whether a refresh was started whose outcome has not been taken.
    bool IsRefreshing() const { return m_pRun != nullptr; }
    // Entries counted so far by the refresh that runs (0 when none). Cheap;
    // meant to be polled a few times a second.
    std::uint64_t Progress() const;
    // The folder the running walk reads, as it last said: at first the
    // listed folder, then one of those below it (the walk is asked again
    // with each call, and answers at the next folder it reads). Empty when
    // none is known or no walk runs. Cheap, like Progress.
    std::string ReadingFolder() const;
    // The rows of the folder the running walk lists, as far as it has summed
    // them (CWalkRows::Snapshot: provisional, those still being walked marked
    // counting), for the window to show before the walk ends; null when
    // there are none to show: no walk runs, its folder is not read yet or
    // has no folder to walk, the walk is of a folder that takes its place
    // in a larger tree, or the measure is Allocated (summed at the end). A
    // copy each time; RowsSoFarVersion says when there is more.
    std::shared_ptr<const SListing> RowsSoFar() const;
    // Changes whenever RowsSoFar has more to show; 0 while it has none.
    // Cheap, like Progress.
    std::uint64_t RowsSoFarVersion() const;
    // How many entries the running refresh will likely have counted when it
    // ends, where that can be known without guessing: what the last finished
    // refresh of the same path in this run counted, or, for the root of a
    // filesystem, the files and folders that filesystem holds. 0 when it
    // cannot be known or no refresh runs. Cheap, like Progress.
    std::uint64_t ExpectedCount() const;

    // The outcome of the refresh, if it has ended; nullopt while it runs and
    // when no outcome is due. Never blocks. On an outcome that is not Failed,
    // the path, the path name, the cluster size and the listing take the
    // refresh's, together; on Failed none of them changes.
    std::optional<SRefreshOutcome> TakeOutcome();
    // Like TakeOutcome, but waits for the refresh to end (nullopt only when
    // none was started).
    std::optional<SRefreshOutcome> WaitOutcome();
    // Waits at most timeout.
    std::optional<SRefreshOutcome> WaitOutcomeFor(std::chrono::milliseconds timeout);

  private:
    // One refresh asked for: what it is of, and what every run shares (its
    // stop, its counts, its worker).
    struct SRun;
    // Starts a walk of path whose tree is to join an earlier walk's tree
    // (JoinTrees); a join without a tree is a walk alone.
    void StartWalk(std::string path, ERefreshRequest request, STreeJoin join);
    void StartScanRefresh(std::uint32_t folder, ERefreshRequest request);
    std::optional<SRefreshOutcome> Finish();
    // The changes of m_pListing under m_pComparison; null when not compared.
    std::shared_ptr<const SListingChanges> CompareShown() const;
    // m_pEdited when set, else the shown listing's tree.
    std::shared_ptr<const CFolderTree> CurrentTree() const;
    void Discard();

    IFolderWalker& m_walker;
    const IDiskQuery& m_disk;
    std::string m_strPath = kInitialPath;
    std::string m_strPathName;
    std::int32_t m_nClusterSize = kDefaultClusterSize;
    std::shared_ptr<const SListing> m_pListing;
    // The tree of m_pListing less what was deleted since it arrived; null
    // when nothing was. Goes with the next listing.
    std::shared_ptr<const CFolderTree> m_pEdited;
    ESizeMeasure m_measure = ESizeMeasure::Listing;
    std::function<void()> m_fnRefreshEnded;
    // What each path counted the last time a refresh of it finished.
    std::map<std::string, std::uint64_t> m_lastCounts;
    // The scan the listing shown is of (null: the disk).
    std::shared_ptr<const SImportedScan> m_pScan;
    // The comparison, and the changes of m_pListing (null: not compared):
    // they change with the listing, together.
    std::shared_ptr<const SComparison> m_pComparison;
    std::shared_ptr<const SListingChanges> m_pChanges;
    std::unique_ptr<SRun> m_pRun;
};
