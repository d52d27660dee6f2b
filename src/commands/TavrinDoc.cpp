#include "commands/TavrinDoc.h"

#include "analysis/Errors.h"
#include "analysis/FolderBeingRead.h"
#include "analysis/NameText.h"
#include "analysis/PathRules.h"
#include "analysis/ScanImport.h"
#include "analysis/StopSignal.h"
#include "analysis/TreeJoin.h"
#include "analysis/TreeRemover.h"
#include "analysis/WalkRows.h"
#include "commands/FullPath.h"
#include "commands/WorkerRun.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <unordered_map>
#include <utility>
#include <variant>

namespace {

using FOpenScan = std::function<std::unique_ptr<INcduSource>()>;

// A walk of a folder on disk; its tree joins join.tree when that is set.
struct SWalkRequest {
    std::string path;
    STreeJoin join;
};

// A folder of a walked tree, listed from the tree, not walked.
struct STreeListRequest {
    std::shared_ptr<const CFolderTree> tree;
    std::uint32_t folder = 0;
    std::string path;
    std::int32_t clusterSize = kDefaultClusterSize;
};

// A folder of the imported scan shown, listed from its tree.
struct SScanFolderRequest {
    std::shared_ptr<const SImportedScan> scan;
    std::uint32_t folder = 0;
    std::string path;
};

// A scan read from the source open gives; its root is listed.
struct SScanRequest {
    std::string file;
    FOpenScan open;
};

// An older scan read first, to compare the listing with; then path is read
// as a scan (openNew set) or walked.
struct SCompareRequest {
    std::string oldFile;
    FOpenScan openOld;
    std::string path;
    FOpenScan openNew;
};

using TRefreshRequest =
    std::variant<SWalkRequest, STreeListRequest, SScanFolderRequest, SScanRequest, SCompareRequest>;

// The path the outcome of a request names.
const std::string& PathOf(const SWalkRequest& request) {
    return request.path;
}
const std::string& PathOf(const STreeListRequest& request) {
    return request.path;
}
const std::string& PathOf(const SScanFolderRequest& request) {
    return request.path;
}
const std::string& PathOf(const SScanRequest& request) {
    return request.file;
}
const std::string& PathOf(const SCompareRequest& request) {
    return request.path;
}

// What a refresh's worker hands back.
struct SResult {
    SListing listing;
    SRefreshOutcome outcome;
    // The imported scan the listing is of; null for a listing of the disk.
    std::shared_ptr<const SImportedScan> scan;
    // The older scan of a comparison; null when none was asked for or it
    // could not be read (outcome.compareFailure says why).
    std::shared_ptr<const SImportedScan> older;
};

// What every run shares, whatever it is of: what its worker reads (the
// services) and writes while it runs (the counts), and its stop.
struct SRunState {
    SRunState(IFolderWalker& walker, const IDiskQuery& disk, std::uint64_t expectedCount,
              ESizeMeasure measure, std::optional<SEntryIdentity> reuse)
        : expected(expectedCount),
          // Allocated sizes are summed once the walk's tree is whole: its
          // rows cannot be shown before.
          services{walker,           disk,     {},
                   stop.Flag(),      &counted, measure,
                   std::move(reuse), &reading, measure == ESizeMeasure::Listing ? &rows : nullptr} {}

    // Esc, a new request or closing the window: the walk looks at its
    // flag, a scan read also wakes for it while it waits for bytes.
    CStopSignal stop;
    std::atomic<std::uint64_t> counted{0};
    std::atomic<std::uint64_t> expected;
    // The folder a walk reads, for the window to show; none for the other kinds.
    CFolderBeingRead reading;
    // The rows of the folder a walk lists, as it sums them.
    CWalkRows rows;
    const SRefreshServices services;
};

} // namespace

struct CTavrinDoc::SRun {
    SRun(TRefreshRequest what, ERefreshRequest kind, IFolderWalker& walker, const IDiskQuery& disk,
         std::uint64_t expectedCount, ESizeMeasure measure, std::function<void()> onDone);

    const TRefreshRequest what;
    const ERefreshRequest request;
    // When the refresh was asked for: a listing whose walk began before holds
    // sizes of an earlier walk.
    const std::int64_t startedAt;
    SRunState state;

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

// Why a walk of path, a folder of a larger tree, could not take its place
// there.
std::string KeepFailure(const std::string& path, const SListing& listing) {
    if (std::string failure = ListingFailure(listing); !failure.empty())
        return failure;
    if (listing.stopped)
        return "The walk of " + EscapeName(path) + " was stopped; the sizes are as they were.";
    if (!listing.listed)
        return "Could not read all of " + EscapeName(path) + ": " + SystemErrorText(listing.error) +
               "; the sizes are as they were.";
    std::string text = kChangedSinceListed;
    return text.replace(text.find("%1"), 2, EscapeName(path));
}

void Refresh(const SWalkRequest& request, SRunState& state, SResult& result) {
    if (state.expected.load(std::memory_order_relaxed) == 0)
        state.expected.store(UsedInodesIfRoot(request.path, state.services.disk), std::memory_order_relaxed);
    // A folder walked to take its place in a larger tree is not the one
    // listed: its rows are not shown.
    SRefreshServices services = state.services;
    if (request.join.keep)
        services.rows = nullptr;
    result.listing = ComputeListing(request.path, services);
    const bool joined = JoinTrees(request.join, result.listing, state.services.disk);
    // A folder walked again for the listing above it must take its place in
    // that tree: shown alone, it would pass for the listing.
    if (request.join.keep && !joined)
        result.outcome.failure = KeepFailure(request.path, result.listing);
}

void Refresh(const STreeListRequest& request, SRunState& state, SResult& result) {
    result.listing = ListingFromTree(request.tree, request.folder, request.path, request.clusterSize,
                                     state.services.measure, state.services.disk);
}

void Refresh(const SScanFolderRequest& request, SRunState& state, SResult& result) {
    result.listing = ImportedListing(*request.scan, request.folder, state.services.measure);
    result.scan = request.scan;
}

void Refresh(const SScanRequest& request, SRunState& state, SResult& result) {
    const std::unique_ptr<INcduSource> source = request.open();
    auto read = std::make_shared<SImportedScan>(ImportScan(*source, &state.stop, &state.counted));
    result.listing = ImportedListing(*read, 0, state.services.measure);
    result.scan = std::move(read);
}

void Refresh(const SCompareRequest& request, SRunState& state, SResult& result) {
    // The older scan first: a failure to read it is said, and the folder
    // still listed, which is what was asked for above all.
    try {
        const std::unique_ptr<INcduSource> source = request.openOld();
        result.older = std::make_shared<SImportedScan>(ImportScan(*source, &state.stop, &state.counted));
    } catch (const std::bad_alloc&) {
        result.outcome.compareFailure =
            "Cannot read the older scan " + EscapeName(request.oldFile) + ": Out of memory.";
    } catch (const std::exception& error) {
        result.outcome.compareFailure =
            "Cannot read the older scan " + EscapeName(request.oldFile) + ": " + error.what();
    }
    // The count goes on with the listing's own entries.
    state.counted.store(0, std::memory_order_relaxed);
    if (request.openNew)
        Refresh(SScanRequest{request.path, request.openNew}, state, result);
    else
        Refresh(SWalkRequest{request.path, {}}, state, result);
}

SResult Compute(const TRefreshRequest& request, SRunState& state) {
    SResult result;
    SRefreshOutcome& outcome = result.outcome;
    // The worker is the one place where an error of the computation can be
    // caught: past it, it would end the process.
    try {
        std::visit([&](const auto& kind) { Refresh(kind, state, result); }, request);
        if (outcome.failure.empty())
            outcome.failure = ListingFailure(result.listing);
        if (!outcome.failure.empty())
            outcome.state = SRefreshOutcome::EState::Failed;
        else
            outcome.state =
                result.listing.stopped ? SRefreshOutcome::EState::Stopped : SRefreshOutcome::EState::Finished;
        return result;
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
    result.listing = SListing{};
    result.scan.reset();
    return result;
}

std::optional<SEntryIdentity> ReuseOf(const TRefreshRequest& request) {
    const SWalkRequest* walk = std::get_if<SWalkRequest>(&request);
    return walk ? walk->join.reuse : std::nullopt;
}

} // namespace

CTavrinDoc::SRun::SRun(TRefreshRequest whatFor, ERefreshRequest kind, IFolderWalker& walker,
                       const IDiskQuery& disk, std::uint64_t expectedCount, ESizeMeasure measure,
                       std::function<void()> onDone)
    : what(std::move(whatFor)), request(kind), startedAt(std::time(nullptr)),
      state(walker, disk, expectedCount, measure, ReuseOf(what)),
      worker([this] { return Compute(what, state); }, std::move(onDone)) {}

std::string ListingFailure(const SListing& listing) {
    // A folder read in part still shows what was read, saying so; only a
    // listing with nothing read has nothing to show.
    if (listing.listed || listing.error == 0 || !listing.rows.empty())
        return {};
    return "Cannot list " + EscapeName(listing.path) + ": " + SystemErrorText(listing.error);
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
    STreeJoin join;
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
    STreeJoin join;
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
    STreeJoin join{tree, folder, false, std::nullopt, tree->RelativePath(shown.treeFolder), shown.path};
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

void CTavrinDoc::StartRefresh(std::string path, ERefreshRequest request) {
    StartWalk(std::move(path), request, {});
}

void CTavrinDoc::StartWalk(std::string path, ERefreshRequest request, STreeJoin join) {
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
    m_pRun = std::make_unique<SRun>(SWalkRequest{std::move(path), std::move(join)}, request, m_walker, m_disk,
                                    expected, m_measure, m_fnRefreshEnded);
}

void CTavrinDoc::StartTreeRefresh(std::shared_ptr<const CFolderTree> tree, std::uint32_t folder,
                                  std::string path, ERefreshRequest request) {
    Discard();
    const std::uint64_t expected = tree->Folder(folder).items;
    STreeListRequest list{std::move(tree), folder, std::move(path), m_pListing->clusterSize};
    m_pRun = std::make_unique<SRun>(std::move(list), request, m_walker, m_disk, expected, m_measure,
                                    m_fnRefreshEnded);
}

void CTavrinDoc::StartScanRefresh(std::uint32_t folder, ERefreshRequest request) {
    Discard();
    const std::uint64_t expected = m_pScan->tree->Folder(folder).items;
    SScanFolderRequest list{m_pScan, folder, FolderPathInTree(*m_pListing, folder)};
    m_pRun = std::make_unique<SRun>(std::move(list), request, m_walker, m_disk, expected, m_measure,
                                    m_fnRefreshEnded);
}

void CTavrinDoc::OnImport(std::string file, std::function<std::unique_ptr<INcduSource>()> open) {
    Discard();
    m_pRun = std::make_unique<SRun>(SScanRequest{std::move(file), std::move(open)}, ERefreshRequest::Import,
                                    m_walker, m_disk, 0, m_measure, m_fnRefreshEnded);
}

void CTavrinDoc::OnCompare(std::string oldFile, std::function<std::unique_ptr<INcduSource>()> openOld,
                           std::string path, std::function<std::unique_ptr<INcduSource>()> openNew) {
    Discard();
    const ERefreshRequest request = openNew ? ERefreshRequest::Import : ERefreshRequest::Open;
    SCompareRequest compare{std::move(oldFile), std::move(openOld), std::move(path), std::move(openNew)};
    m_pRun =
        std::make_unique<SRun>(std::move(compare), request, m_walker, m_disk, 0, m_measure, m_fnRefreshEnded);
}

std::shared_ptr<const SListingChanges> CTavrinDoc::ChangesOf(const SListing& listing) const {
    return &listing == m_pListing.get() ? m_pChanges : nullptr;
}

void CTavrinDoc::StopRefresh() {
    if (m_pRun)
        m_pRun->state.stop.Request();
}

std::uint64_t CTavrinDoc::Progress() const {
    return m_pRun ? m_pRun->state.counted.load(std::memory_order_relaxed) : 0;
}

std::string CTavrinDoc::ReadingFolder() const {
    return m_pRun ? m_pRun->state.reading.Take() : std::string();
}

std::shared_ptr<const SListing> CTavrinDoc::RowsSoFar() const {
    if (!m_pRun)
        return nullptr;
    const std::string& path =
        std::visit([](const auto& kind) -> const std::string& { return PathOf(kind); }, m_pRun->what);
    return m_pRun->state.rows.Snapshot(path, m_pRun->state.services.measure);
}

std::uint64_t CTavrinDoc::RowsSoFarVersion() const {
    return m_pRun ? m_pRun->state.rows.Version() : 0;
}

std::uint64_t CTavrinDoc::ExpectedCount() const {
    return m_pRun ? m_pRun->state.expected.load(std::memory_order_relaxed) : 0;
}

void CTavrinDoc::Discard() {
    if (!m_pRun)
        return;
    m_pRun->state.stop.Request();
    // The run waits for its worker as it goes.
    m_pRun.reset();
}

std::optional<SRefreshOutcome> CTavrinDoc::Finish() {
    const std::unique_ptr<SRun> run = std::move(m_pRun);
    SResult result = run->worker.Take();
    const std::string& path =
        std::visit([](const auto& kind) -> const std::string& { return PathOf(kind); }, run->what);
    const SWalkRequest* walk = std::get_if<SWalkRequest>(&run->what);
    const SCompareRequest* compare = std::get_if<SCompareRequest>(&run->what);
    result.outcome.request = run->request;
    result.outcome.path = path;
    // Read from the tree, or walked with an older tree joined in (the
    // parent of a walked folder): some of what it shows is as old as that.
    // (A scan's summary says when it was made.)
    result.outcome.fromTree =
        !result.scan && (std::holds_alternative<STreeListRequest>(run->what) ||
                         (result.listing.walkedAt != 0 && result.listing.walkedAt < run->startedAt));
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
        !(walk && walk->join.keep) && !result.scan)
        m_lastCounts[result.listing.path] = run->state.counted.load(std::memory_order_relaxed);
    m_strPath = result.listing.path;
    m_nClusterSize = result.listing.clusterSize;
    m_pScan = std::move(result.scan);
    if (run->request == ERefreshRequest::Open || run->request == ERefreshRequest::Import)
        m_strPathName = path;
    else if (run->request == ERefreshRequest::SelectDisk)
        m_strPathName.clear();
    m_pListing = std::make_shared<const SListing>(std::move(result.listing));
    m_pEdited.reset();
    result.outcome.listing = m_pListing;
    // Another folder opened, or another scan, is no longer the folder
    // compared; a comparison asked for begins with its first listing.
    if (compare) {
        m_pComparison.reset();
        if (result.older)
            m_pComparison = std::make_shared<const SComparison>(
                SComparison{result.older->tree, compare->oldFile, result.older->path,
                            result.older->hasTimestamp, result.older->timestamp, m_pListing->path});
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
