#include "commands/TavrinDoc.h"

#include "analysis/Errors.h"
#include "analysis/NameText.h"
#include "analysis/PathRules.h"
#include "analysis/ScanImport.h"
#include "analysis/StopSignal.h"
#include "analysis/TreeRemover.h"
#include "commands/FullPath.h"
#include "commands/WorkerRun.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <unordered_map>
#include <utility>

// What a refresh's worker hands back.
struct CTavrinDoc::SResult {
    SListing listing;
    SRefreshOutcome outcome;
    // The imported scan the listing is of; null for a listing of the disk.
    std::shared_ptr<const SImportedScan> scan;
    // OnCompare's older scan; null when none was asked for or it could not
    // be read (outcome.compareFailure says why).
    std::shared_ptr<const SImportedScan> older;
};

// One refresh: what its worker reads (the path, the services) and writes
// while it runs (the counts), and the worker that hands back its result.
struct CTavrinDoc::SRun {
    SRun(std::string strPath, ERefreshRequest kind, IFolderWalker& walker, const IDiskQuery& disk,
         std::uint64_t expectedCount, ESizeMeasure measure, std::shared_ptr<const CFolderTree> fromTree,
         std::uint32_t folder, std::int32_t clusterSize, SJoin joinWith,
         std::shared_ptr<const SImportedScan> fromScan,
         std::function<std::unique_ptr<INcduSource>()> openScan, std::function<void()> onDone,
         std::string olderFile = {}, std::function<std::unique_ptr<INcduSource>()> openOlder = nullptr)
        : path(std::move(strPath)), request(kind), tree(std::move(fromTree)), treeFolder(folder),
          treeCluster(clusterSize), join(std::move(joinWith)), scan(std::move(fromScan)),
          open(std::move(openScan)), oldFile(std::move(olderFile)), openOld(std::move(openOlder)),
          startedAt(std::time(nullptr)),
          expected(expectedCount), services{walker, disk, {}, stop.Flag(), &counted, measure, join.reuse},
          worker([this] { return Compute(*this); }, std::move(onDone)) {}

    const std::string path;
    const ERefreshRequest request;
    // Set: the listing is read from this tree, not walked.
    const std::shared_ptr<const CFolderTree> tree;
    const std::uint32_t treeFolder;
    const std::int32_t treeCluster;
    // Set: the tree the walk's tree joins.
    const SJoin join;
    // Set: treeFolder is listed from this imported scan's tree.
    const std::shared_ptr<const SImportedScan> scan;
    // Set: a scan is read from the source it gives, and its root listed.
    const std::function<std::unique_ptr<INcduSource>()> open;
    // Set: an older scan is read from the source it gives first, to compare
    // the listing with (OnCompare).
    const std::string oldFile;
    const std::function<std::unique_ptr<INcduSource>()> openOld;
    // When the refresh was asked for: a listing whose walk began before holds
    // sizes of an earlier walk.
    const std::int64_t startedAt;
    // Esc, a new request or closing the window: the walk looks at its
    // flag, a scan read also wakes for it while it waits for bytes.
    CStopSignal stop;
    std::atomic<std::uint64_t> counted{0};
    std::atomic<std::uint64_t> expected;
    const SRefreshServices services;

    // Last: started once everything it reads is set, and ended (joined)
    // before any of it goes.
    CWorkerRun<SResult> worker;
};

namespace {

// The files and folders of the filesystem whose root path is; 0 for any other
// folder, whose share of its filesystem is not known.
std::uint64_t UsedInodesIfRoot(const std::string& path, const IDiskQuery& disk) {
    const std::optional<SDiskSpace> space = disk.QueryDisk(path);
    if (!space || space->mountPoint.empty())
        return 0;
    const bool root = WithTrailingSeparator(space->mountPoint, kNativeSeparator) ==
                      WithTrailingSeparator(path, kNativeSeparator);
    return root ? space->usedInodes : 0;
}

// A graft keeps the memory of what it replaced (the records are shared, not
// copied). So a tree is made of a few walks at most, and a walk of a folder
// takes its place in a larger tree only when that folder is a small part of
// it; otherwise the new walk stands alone, and going up from it walks the
// parent's other entries only.
constexpr std::size_t kMaxWalksInTree = 16;
constexpr std::uint64_t kMaxReplacedPart = 8; // at most 1/8 of the tree's entries

// Whether a folder of the tree was read to its end with everything below:
// only then does the tree know its listing.
bool IsWholeInTree(const CFolderTree& tree, std::uint32_t folder) {
    const STreeFolder& record = tree.Folder(folder);
    return record.ended && record.read && record.complete && !record.removed;
}

// The path of a folder of the tree that listing shows a folder of.
std::string FolderPathInTree(const SListing& listing, std::uint32_t folder) {
    // The tree's root is the listed folder less its relative path.
    const std::string shownRelative = listing.tree->RelativePath(listing.treeFolder);
    std::string root = listing.path;
    if (!shownRelative.empty())
        root.resize(root.size() - shownRelative.size() - 1);
    const std::string relative = listing.tree->RelativePath(folder);
    return relative.empty() ? root : WithTrailingSeparator(root + relative, kNativeSeparator);
}

// The identity of a folder of a tree, when its status was read.
std::optional<SEntryIdentity> FolderIdentity(const CFolderTree& tree, std::uint32_t folder) {
    const STreeFolder& record = tree.Folder(folder);
    if (!record.hasStatus)
        return std::nullopt;
    return SEntryIdentity{tree.FolderDevice(folder), record.inode};
}

} // namespace

// Why a walk of a folder of the tree could not take its place there.
std::string CTavrinDoc::KeepFailure(const SRun& run, const SListing& listing) {
    if (std::string failure = ListingFailure(listing); !failure.empty())
        return failure;
    if (listing.stopped)
        return "The walk of " + EscapeName(run.path) + " was stopped; the sizes are as they were.";
    if (!listing.listed) {
        char buffer[256];
        const char* text = ::strerror_r(listing.error, buffer, sizeof buffer);
        return "Could not read all of " + EscapeName(run.path) + ": " + text +
               "; the sizes are as they were.";
    }
    std::string text = kChangedSinceListed;
    return text.replace(text.find("%1"), 2, EscapeName(run.path));
}

std::string ListingFailure(const SListing& listing) {
    // A folder read in part still shows what was read, saying so; only a
    // listing with nothing read has nothing to show.
    if (listing.listed || listing.error == 0 || !listing.rows.empty())
        return {};
    char buffer[256];
    const char* text = ::strerror_r(listing.error, buffer, sizeof buffer);
    return "Cannot list " + EscapeName(listing.path) + ": " + text;
}

CTavrinDoc::CTavrinDoc(IFolderWalker& walker, const IDiskQuery& disk)
    : m_walker(walker), m_disk(disk), m_pListing(std::make_shared<const SListing>()) {}

CTavrinDoc::~CTavrinDoc() {
    Discard();
}

bool CTavrinDoc::OnGoUp() {
    // An imported scan holds nothing above its root, and its folders are
    // not this machine's: the parent comes from its tree or not at all.
    if (m_pScan) {
        if (m_pListing->treeFolder == 0)
            return false;
        StartScanRefresh(m_pScan->tree->Folder(m_pListing->treeFolder).parent, ERefreshRequest::GoUp);
        return true;
    }
    std::optional<std::string> parent = ParentFolderOf(m_strPath, kNativeSeparator);
    if (!parent)
        return false;
    // Inside the walked tree the parent is known already.
    const SListing& shown = *m_pListing;
    // The version with what was deleted since the listing arrived.
    const std::shared_ptr<const CFolderTree> tree = CurrentTree();
    if (tree && shown.treeFolder != 0 && shown.path == m_strPath) {
        const std::uint32_t up = tree->Folder(shown.treeFolder).parent;
        if (IsWholeInTree(*tree, up)) {
            StartTreeRefresh(tree, up, std::move(*parent), ERefreshRequest::GoUp);
            return true;
        }
    }
    // Above the walked tree's root the parent is walked, the root's tree
    // taken as it is when the walk finds the very same folder there.
    SJoin join;
    if (tree && shown.treeFolder == 0 && shown.path == m_strPath && IsWholeInTree(*tree, 0) &&
        tree->Walks() < kMaxWalksInTree) {
        if (const auto identity = FolderIdentity(*tree, 0))
            join = {tree, 0, true, identity, std::nullopt, {}};
    }
    StartWalk(std::move(*parent), ERefreshRequest::GoUp, std::move(join));
    return true;
}

bool CTavrinDoc::ShowTreeFolder(std::uint32_t folder) {
    const SListing& shown = *m_pListing;
    // The version with what was deleted since the listing arrived.
    const std::shared_ptr<const CFolderTree> tree = CurrentTree();
    if (!tree || folder >= tree->FolderCount() || tree->Folder(folder).removed)
        return false;
    // A folder of a scan is listed as the scan has it, read to its end or
    // not: walking a path here would list another machine's folder.
    if (m_pScan) {
        StartScanRefresh(folder, ERefreshRequest::Browse);
        return true;
    }
    std::string path = FolderPathInTree(shown, folder);
    if (IsWholeInTree(*tree, folder))
        StartTreeRefresh(tree, folder, std::move(path), ERefreshRequest::Browse);
    else
        StartRefresh(std::move(path), ERefreshRequest::Browse);
    return true;
}

bool CTavrinDoc::ShowRowFolder(const SListing& shown, std::size_t row) {
    if (&shown != m_pListing.get() || !shown.tree || row >= shown.rows.size())
        return false;
    const std::optional<std::uint32_t> found = RowFolder(shown, row);
    return found && ShowTreeFolder(*found);
}

std::shared_ptr<const CFolderTree> CTavrinDoc::CurrentTree() const {
    return m_pEdited ? m_pEdited : m_pListing->tree;
}

bool CTavrinDoc::IsImported() const {
    return m_pScan != nullptr;
}

bool CTavrinDoc::CanGoUp() const {
    return !m_pScan || m_pListing->treeFolder != 0;
}

void CTavrinDoc::OnEntriesRemoved(const SListing& shown, const std::vector<std::size_t>& rows) {
    if (&shown != m_pListing.get() || !shown.tree || rows.empty() || m_pScan ||
        shown.positions.size() != shown.rows.size())
        return;
    std::vector<std::uint32_t> positions;
    for (const std::size_t row : rows)
        if (row < shown.rows.size())
            positions.push_back(shown.positions[row]);
    // A new version: the listing shown, and whoever reads its tree on a
    // thread of its own, keep theirs. Removals since the listing arrived
    // build on one another until a refresh brings the next listing.
    const std::shared_ptr<const CFolderTree> base = m_pEdited ? m_pEdited : shown.tree;
    m_pEdited = CFolderTree::WithRemoved(*base, shown.treeFolder, positions);
}

void CTavrinDoc::SetMeasure(ESizeMeasure measure) {
    if (measure == m_measure)
        return;
    m_measure = measure;
    const SListing& shown = *m_pListing;
    // The version with what was deleted since the listing arrived.
    const std::shared_ptr<const CFolderTree> tree = CurrentTree();
    if (m_pScan)
        StartScanRefresh(shown.treeFolder, ERefreshRequest::Browse);
    else if (tree && shown.path == m_strPath && IsWholeInTree(*tree, shown.treeFolder))
        StartTreeRefresh(tree, shown.treeFolder, m_strPath, ERefreshRequest::Browse);
    else if (!shown.path.empty())
        StartRefresh(m_strPath, ERefreshRequest::Rescan);
}

void CTavrinDoc::OnRescan() {
    // The scan's folders are not on this disk to be walked again.
    if (m_pScan)
        return;
    // Inside a larger walked tree, the new walk takes the folder's place in
    // it, so that the folders above stay known and right.
    SJoin join;
    const SListing& shown = *m_pListing;
    // The version with what was deleted since the listing arrived.
    const std::shared_ptr<const CFolderTree> tree = CurrentTree();
    if (tree && shown.treeFolder != 0 && shown.path == m_strPath && tree->Walks() < kMaxWalksInTree &&
        tree->Folder(shown.treeFolder).items * kMaxReplacedPart <= tree->Entries())
        join = {tree, shown.treeFolder, false, std::nullopt, std::nullopt, {}};
    StartWalk(m_strPath, ERefreshRequest::Rescan, std::move(join));
}

bool CTavrinDoc::RescanTreeFolder(std::uint32_t folder) {
    const SListing& shown = *m_pListing;
    // The version with what was deleted since the listing arrived.
    const std::shared_ptr<const CFolderTree> tree = CurrentTree();
    if (!tree || folder >= tree->FolderCount() || m_pScan)
        return false;
    const STreeFolder& record = tree->Folder(folder);
    if (record.removed || record.mountPoint)
        return false;
    SJoin join{tree, folder, false, std::nullopt, tree->RelativePath(shown.treeFolder), shown.path};
    StartWalk(FolderPathInTree(shown, folder), ERefreshRequest::Rescan, std::move(join));
    return true;
}

std::string CTavrinDoc::TreeFolderPath(const SListing& shown, std::uint32_t folder) {
    return shown.tree ? FolderPathInTree(shown, folder) : std::string();
}

void CTavrinDoc::OnSelectDisk(const std::string& typedPath) {
    StartRefresh(typedPath, ERefreshRequest::SelectDisk);
}

void CTavrinDoc::OnOpenDocument(const std::string& fullPath) {
    StartRefresh(fullPath, ERefreshRequest::Open);
}

bool CTavrinDoc::OpenPath(std::string_view path, std::string_view currentFolder) {
    if (path.empty())
        throw CInvalidArgException();
    std::string full = FullPathName(path, currentFolder);
    // Linux names are case-sensitive: only the same bytes are the same path.
    if (full == m_strPathName && !m_pScan)
        return false;
    OnOpenDocument(full);
    return true;
}

// Puts the walk just made and the tree the walk was asked to join together,
// when the folder they share is the very same folder (device and inode):
// - graftAbove false: the listed folder was walked again inside a larger
//   tree (a rescan, the check after a delete); the larger tree takes the
//   new walk in place of the folder.
// - graftAbove true: the parent of a walked tree's root was walked, the
//   root not read again (SWalkControl::reuse); the old tree goes in its
//   place, and the listing is read from the joined tree.
// Anything else leaves the new walk's tree alone.
void CTavrinDoc::JoinTrees(SRun& run, SListing& listing) {
    if (!listing.tree || listing.stopped || !listing.listed || !listing.hasIdentity)
        return;
    const CFolderTree& old = *run.join.tree;
    if (old.Device() != listing.tree->Device() || old.Cluster() != listing.tree->Cluster())
        return;
    if (!run.join.above) {
        if (FolderIdentity(old, run.join.folder) != listing.identity)
            return;
        const std::int64_t walkedAt = listing.walkedAt;
        listing.tree = CFolderTree::Graft(old, run.join.folder, *listing.tree);
        listing.treeFolder = run.join.folder;
        listing.walkedAt = walkedAt;
        if (run.join.keep) {
            if (const std::optional<std::uint32_t> kept = listing.tree->FindFolder(*run.join.keep)) {
                SListing whole = ListingFromTree(listing.tree, *kept, run.join.keepPath, listing.clusterSize,
                                                 listing.measure, run.services.disk);
                whole.clusterSizeFellBack = listing.clusterSizeFellBack;
                listing = std::move(whole);
            }
        }
        return;
    }
    const std::optional<SEntryIdentity> reused = FolderIdentity(old, 0);
    if (!reused)
        return;
    std::optional<std::uint32_t> at;
    listing.tree->ForEachEntry(0, [&](const STreeEntry& entry) {
        if (entry.kind == ETreeKind::Folder && !at && FolderIdentity(*listing.tree, entry.folder) == reused)
            at = entry.folder;
    });
    if (!at)
        return;
    const std::shared_ptr<const CFolderTree> joined = CFolderTree::Graft(*listing.tree, *at, old);
    SListing whole =
        ListingFromTree(joined, 0, listing.path, listing.clusterSize, listing.measure, run.services.disk);
    whole.clusterSizeFellBack = listing.clusterSizeFellBack;
    whole.error = listing.error;
    listing = std::move(whole);
}

CTavrinDoc::SResult CTavrinDoc::Compute(SRun& run) {
    SListing listing;
    SRefreshOutcome outcome;
    std::shared_ptr<const SImportedScan> scan;
    std::shared_ptr<const SImportedScan> older;
    if (run.openOld) {
        // The older scan first: a failure to read it is said, and the folder
        // still listed, which is what was asked for above all.
        try {
            const std::unique_ptr<INcduSource> source = run.openOld();
            older = std::make_shared<SImportedScan>(ImportScan(*source, &run.stop, &run.counted));
        } catch (const std::bad_alloc&) {
            outcome.compareFailure =
                "Cannot read the older scan " + EscapeName(run.oldFile) + ": Out of memory.";
        } catch (const std::exception& error) {
            outcome.compareFailure =
                "Cannot read the older scan " + EscapeName(run.oldFile) + ": " + error.what();
        }
        // The count goes on with the listing's own entries.
        run.counted.store(0, std::memory_order_relaxed);
    }
    bool computed = false;
    // The worker is the one place where an error of the computation can be
    // caught: past it, it would end the process.
    try {
        if (run.open) {
            const std::unique_ptr<INcduSource> source = run.open();
            auto read = std::make_shared<SImportedScan>(ImportScan(*source, &run.stop, &run.counted));
            listing = ImportedListing(*read, 0, run.services.measure);
            scan = std::move(read);
        } else if (run.scan) {
            listing = ImportedListing(*run.scan, run.treeFolder, run.services.measure);
            scan = run.scan;
        } else if (run.tree) {
            listing = ListingFromTree(run.tree, run.treeFolder, run.path, run.treeCluster,
                                      run.services.measure, run.services.disk);
        } else {
            if (run.expected.load(std::memory_order_relaxed) == 0)
                run.expected.store(UsedInodesIfRoot(run.path, run.services.disk), std::memory_order_relaxed);
            listing = ComputeListing(run.path, run.services);
            const std::shared_ptr<const CFolderTree> walked = listing.tree;
            if (run.join.tree)
                JoinTrees(run, listing);
            // A folder walked again for the listing above it must take its
            // place in that tree: shown alone, it would pass for the listing.
            if (run.join.keep && (!listing.tree || listing.tree == walked))
                outcome.failure = KeepFailure(run, listing);
        }
        computed = true;
        if (outcome.failure.empty())
            outcome.failure = ListingFailure(listing);
        if (!outcome.failure.empty())
            outcome.state = SRefreshOutcome::EState::Failed;
        else
            outcome.state =
                listing.stopped ? SRefreshOutcome::EState::Stopped : SRefreshOutcome::EState::Finished;
    } catch (const std::bad_alloc&) {
        outcome.state = SRefreshOutcome::EState::Failed;
        outcome.failure = "Out of memory.";
    } catch (const std::exception& error) {
        outcome.state = SRefreshOutcome::EState::Failed;
        outcome.failure = *error.what() ? error.what() : "Internal application error.";
    } catch (...) {
        outcome.state = SRefreshOutcome::EState::Failed;
        outcome.failure = "Internal application error.";
    }
    if (!computed) {
        listing = SListing{};
        scan.reset();
    }
    return {std::move(listing), std::move(outcome), std::move(scan), std::move(older)};
}

void CTavrinDoc::StartRefresh(std::string path, ERefreshRequest request) {
    StartWalk(std::move(path), request, {});
}

void CTavrinDoc::StartWalk(std::string path, ERefreshRequest request, SJoin join) {
    Discard();
    std::uint64_t expected = 0;
    // An empty path fails in the refresh, with its own text, not here.
    if (!path.empty()) {
        const auto last = m_lastCounts.find(WithTrailingSeparator(path, kNativeSeparator));
        if (last != m_lastCounts.end())
            expected = last->second;
    }
    // No thread to be had (a process limit): the refresh still happens, only
    // the caller waits for it.
    m_pRun =
        std::make_unique<SRun>(std::move(path), request, m_walker, m_disk, expected, m_measure, nullptr, 0,
                               kDefaultClusterSize, std::move(join), nullptr, nullptr, m_fnRefreshEnded);
}

void CTavrinDoc::StartTreeRefresh(std::shared_ptr<const CFolderTree> tree, std::uint32_t folder,
                                  std::string path, ERefreshRequest request) {
    Discard();
    const std::int32_t cluster = m_pListing->clusterSize;
    m_pRun = std::make_unique<SRun>(std::move(path), request, m_walker, m_disk, tree->Folder(folder).items,
                                    m_measure, std::move(tree), folder, cluster, SJoin{}, nullptr, nullptr,
                                    m_fnRefreshEnded);
}

void CTavrinDoc::StartScanRefresh(std::uint32_t folder, ERefreshRequest request) {
    Discard();
    const std::shared_ptr<const SImportedScan> scan = m_pScan;
    std::string path = FolderPathInTree(*m_pListing, folder);
    m_pRun = std::make_unique<SRun>(std::move(path), request, m_walker, m_disk,
                                    scan->tree->Folder(folder).items, m_measure, scan->tree, folder,
                                    scan->clusterSize, SJoin{}, scan, nullptr, m_fnRefreshEnded);
}

void CTavrinDoc::OnImport(std::string file, std::function<std::unique_ptr<INcduSource>()> open) {
    Discard();
    m_pRun = std::make_unique<SRun>(std::move(file), ERefreshRequest::Import, m_walker, m_disk, 0, m_measure,
                                    nullptr, 0, kDefaultClusterSize, SJoin{}, nullptr, std::move(open),
                                    m_fnRefreshEnded);
}

void CTavrinDoc::OnCompare(std::string oldFile, std::function<std::unique_ptr<INcduSource>()> openOld,
                           std::string path, std::function<std::unique_ptr<INcduSource>()> openNew) {
    Discard();
    const ERefreshRequest request = openNew ? ERefreshRequest::Import : ERefreshRequest::Open;
    m_pRun = std::make_unique<SRun>(std::move(path), request, m_walker, m_disk, 0, m_measure, nullptr, 0,
                                    kDefaultClusterSize, SJoin{}, nullptr, std::move(openNew),
                                    m_fnRefreshEnded, std::move(oldFile), std::move(openOld));
}

std::shared_ptr<const SListingChanges> CTavrinDoc::ChangesOf(const SListing& listing) const {
    return &listing == m_pListing.get() ? m_pChanges : nullptr;
}

void CTavrinDoc::StopRefresh() {
    if (m_pRun)
        m_pRun->stop.Request();
}

std::uint64_t CTavrinDoc::Progress() const {
    return m_pRun ? m_pRun->counted.load(std::memory_order_relaxed) : 0;
}

std::uint64_t CTavrinDoc::ExpectedCount() const {
    return m_pRun ? m_pRun->expected.load(std::memory_order_relaxed) : 0;
}

void CTavrinDoc::Discard() {
    if (!m_pRun)
        return;
    m_pRun->stop.Request();
    // The run waits for its worker as it goes.
    m_pRun.reset();
}

std::optional<SRefreshOutcome> CTavrinDoc::Finish() {
    const std::unique_ptr<SRun> run = std::move(m_pRun);
    SResult result = run->worker.Take();
    result.outcome.request = run->request;
    result.outcome.path = run->path;
    // Read from the tree, or walked with an older tree joined in (the
    // parent of a walked folder): some of what it shows is as old as that.
    // (A scan's summary says when it was made.)
    result.outcome.fromTree =
        !result.scan &&
        (run->tree != nullptr || (result.listing.walkedAt != 0 && result.listing.walkedAt < run->startedAt));
    // A failure leaves the document as it was: what a window shows of it
    // stays what its commands act on.
    if (result.outcome.state == SRefreshOutcome::EState::Failed) {
        // A comparison asked for with a folder that could not be listed is
        // no comparison: the window shows what it showed.
        if (!result.listing.path.empty())
            result.outcome.listing = std::make_shared<const SListing>(std::move(result.listing));
        return std::move(result.outcome);
    }
    // Only a walk that ended tells how many entries the folder holds.
    // (A folder walked for the listing above it counted that folder only.)
    if (result.outcome.state == SRefreshOutcome::EState::Finished && result.listing.listed &&
        !run->join.keep && !result.scan)
        m_lastCounts[result.listing.path] = run->counted.load(std::memory_order_relaxed);
    m_strPath = result.listing.path;
    m_nClusterSize = result.listing.clusterSize;
    m_pScan = std::move(result.scan);
    if (run->request == ERefreshRequest::Open || run->request == ERefreshRequest::Import)
        m_strPathName = run->path;
    else if (run->request == ERefreshRequest::SelectDisk)
        m_strPathName.clear();
    m_pListing = std::make_shared<const SListing>(std::move(result.listing));
    m_pEdited.reset();
    result.outcome.listing = m_pListing;
    // Another folder opened, or another scan, is no longer the folder
    // compared; a comparison asked for begins with its first listing.
    if (run->openOld) {
        m_pComparison.reset();
        if (result.older)
            m_pComparison = std::make_shared<const SComparison>(
                SComparison{result.older->tree, run->oldFile, result.older->path, result.older->hasTimestamp,
                            result.older->timestamp, m_pListing->path});
    } else if (run->request == ERefreshRequest::Open || run->request == ERefreshRequest::SelectDisk ||
               run->request == ERefreshRequest::Import) {
        m_pComparison.reset();
    }
    m_pChanges = CompareShown();
    return std::move(result.outcome);
}

std::optional<std::string> CTavrinDoc::ComparedRelative(const SListing& listing) const {
    if (!m_pComparison)
        return std::nullopt;
    const std::string& root = m_pComparison->root;
    if (listing.path.size() < root.size() || listing.path.compare(0, root.size(), root) != 0)
        return std::nullopt;
    std::string relative = listing.path.substr(root.size());
    while (!relative.empty() && relative.back() == kNativeSeparator)
        relative.pop_back();
    return relative;
}

std::shared_ptr<const SListingChanges> CTavrinDoc::CompareShown() const {
    if (!m_pComparison)
        return nullptr;
    const SListing& shown = *m_pListing;
    // A walk stopped or read in part lacks entries that are still there:
    // they would pass for gone, and the folder's change would be wrong.
    if (shown.stopped || !shown.listed)
        return nullptr;
    const std::optional<std::string> relative = ComparedRelative(shown);
    if (!relative)
        return nullptr; // above the folder compared
    try {
        return std::make_shared<const SListingChanges>(
            CompareListing(shown, *relative, *m_pComparison->tree));
    } catch (const std::bad_alloc&) {
        // Only the comparison is lost: the listing is shown as it is.
        return nullptr;
    }
}

std::optional<SRefreshOutcome> CTavrinDoc::TakeOutcome() {
    if (!m_pRun || !m_pRun->worker.Done())
        return std::nullopt;
    return Finish();
}

std::optional<SRefreshOutcome> CTavrinDoc::WaitOutcome() {
    if (!m_pRun)
        return std::nullopt;
    return Finish();
}

std::optional<SRefreshOutcome> CTavrinDoc::WaitOutcomeFor(std::chrono::milliseconds timeout) {
    if (!m_pRun || !m_pRun->worker.WaitFor(timeout))
        return std::nullopt;
    return Finish();
}
