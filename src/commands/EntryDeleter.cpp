#include "commands/EntryDeleter.h"

#include "analysis/FileException.h"
#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "commands/TavrinDoc.h"
#include "commands/WorkerRun.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

// Counts of a kind of entry in words: "1 entry", "3 entries".
std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the sizes of a listing count, after the figure.
const char* MeasureWords(ESizeMeasure measure) {
    return measure == ESizeMeasure::Allocated ? "allocated" : "as listed";
}

} // namespace

std::string DeleteQuestion(std::string_view shownPath, const SDeleteQuestion& question) {
    std::string text = "Delete file(s) ";
    text += shownPath;
    text += "...?\n";
    // The first name alone would hide what else goes and that nothing of it
    // can be had back: the line after it says how many, how much, and so.
    const std::size_t count = question.others + 1;
    const bool one = count == 1;
    if (one && question.folders == 1) {
        text += "1 folder with everything in it";
    } else {
        text += Counted(count, "entry", "entries");
        if (question.folders > 0)
            text += " (" + Counted(question.folders, "folder", "folders") +
                    (question.folders == 1 ? " with everything in it)" : " with everything in them)");
    }
    text += std::string(", ") + (question.atLeast ? "at least " : "") + FormatSize(question.totalSize) +
            (one ? " " : " in all ") + MeasureWords(question.measure);
    text += one ? ", is deleted for good: it does not go to the trash and cannot be restored."
                : ", are deleted for good: they do not go to the trash and cannot be restored.";
    return text;
}

std::string FreedSpaceText(const SDeleteOutcome& outcome) {
    const std::string& mount = outcome.after    ? outcome.after->mountPoint
                               : outcome.before ? outcome.before->mountPoint
                                                : std::string();
    const std::string on = mount.empty() ? std::string() : " on " + mount;
    if (!outcome.before || !outcome.after)
        return "the room freed" + on + " is not known";
    const std::uint64_t before = outcome.before->freeBytes;
    const std::uint64_t after = outcome.after->freeBytes;
    if (after > before)
        return FormatSize(static_cast<TByteCount>(after - before)) + " freed" + on;
    // Another program may fill the disk while the delete runs, and the
    // trash writes its records: the figures are the filesystem's, not a
    // guess of what the delete did.
    if (after < before)
        return "no room freed" + on + " (its free space fell by " +
               FormatSize(static_cast<TByteCount>(before - after)) + ")";
    return "no room freed" + on;
}

std::string TrashQuestion(std::string_view shownPath, std::size_t others, TByteCount totalSize) {
    if (others == 0)
        return "Move " + std::string(shownPath) + " (" + FormatSize(totalSize) + ") to the trash?";
    return "Move " + std::to_string(others + 1) + " entries (" + FormatSize(totalSize) +
           ") to the trash?\nThe first is " + std::string(shownPath) + ".";
}

namespace {

// What the walk knows each selected folder to take on disk, by row: only
// where its tree read the folder whole. The rows' places in the tree say
// which folder each is.
std::unordered_map<std::size_t, std::uint64_t> AllocatedOfFolders(const SListing& shown,
                                                                  const std::vector<std::size_t>& rows) {
    std::unordered_map<std::size_t, std::uint64_t> allocated;
    bool any = false;
    for (const std::size_t row : rows)
        any = any || shown.rows[row].isFolder;
    if (!shown.tree || !any)
        return allocated;
    const std::vector<std::uint32_t> folders = RowFolders(shown);
    for (const std::size_t row : rows) {
        if (folders[row] == kNoTreeFolder)
            continue;
        // A folder's own status is its record's, not its entry's.
        const STreeFolder& folder = shown.tree->Folder(folders[row]);
        if (folder.hasStatus && folder.inode == shown.rows[row].inode && folder.ended && folder.read &&
            folder.complete && !folder.removed && !folder.mountPoint)
            allocated.emplace(row, folder.allocated);
    }
    return allocated;
}

} // namespace

// One delete: what its worker reads (the targets) and the worker that hands
// back its outcome.
struct CEntryDeleter::SRun {
    SRun(ITreeRemover& removerToUse, const IDiskQuery* diskToAsk, std::vector<SRemoveTarget> toRemove,
         std::size_t first, std::shared_ptr<const SListing> shownListing, std::vector<std::size_t> shownRows,
         std::function<void()> onDone)
        : remover(removerToUse), disk(diskToAsk), targets(std::move(toRemove)), firstRow(first),
          shown(std::move(shownListing)), rows(std::move(shownRows)),
          worker([this] { return Work(*this); }, std::move(onDone)) {}

    ITreeRemover& remover;
    const IDiskQuery* disk;
    const std::vector<SRemoveTarget> targets; // in row order
    const std::size_t firstRow;
    const std::shared_ptr<const SListing> shown; // what the targets were taken from
    const std::vector<std::size_t> rows;         // their rows in it, in the same order
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> handled{0};

    // Last: started once everything it reads is set, and ended (joined)
    // before any of it goes.
    CWorkerRun<SDeleteOutcome> worker;
};

CEntryDeleter::CEntryDeleter(CTavrinDoc& doc, ITreeRemover& remover, EAction action, const IDiskQuery* disk)
    : m_doc(doc), m_remover(remover), m_action(action), m_pDisk(disk) {}

CEntryDeleter::~CEntryDeleter() {
    // The run, going with the deleter, waits for its worker.
    Stop();
}

bool CEntryDeleter::OnDeleteEntry(std::shared_ptr<const SListing> shown, std::vector<std::size_t> rows,
                                  IDeleteQuestion& question) {
    if (m_pRun || m_doc.IsRefreshing() || !shown)
        return false;
    // The rows as the window shows them: the question names the first one
    // on screen and the delete goes in that order. Rows named twice count once.
    std::vector<bool> taken(shown->rows.size(), false);
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](std::size_t row) {
                                  if (row >= shown->rows.size() || taken[row])
                                      return true;
                                  taken[row] = true;
                                  return false;
                              }),
               rows.end());
    if (rows.empty())
        return false;

    // Everything the delete will act on is taken from the listing shown, now:
    // its folder and the identity it had, each row's name, identity and kind.
    const std::string folder = WithTrailingSeparator(shown->path, kNativeSeparator);
    // What is mounted on a folder is another filesystem's, and the folder
    // cannot be taken from under it: said as such, not as whatever the
    // system would answer halfway through.
    for (const std::size_t row : rows)
        if (shown->rows[row].mountPoint)
            throw CFileException(m_action == EAction::Trash
                                     ? "%1 is a mount point: another filesystem is mounted there; nothing "
                                       "was moved to the trash."
                                     : "%1 is a mount point: another filesystem is mounted there; nothing "
                                       "was deleted.",
                                 folder + std::string(shown->Name(shown->rows[row])));
    std::vector<SRemoveTarget> targets;
    targets.reserve(rows.size());
    TByteCount total = 0;
    std::size_t folders = 0;
    bool atLeast = false;
    const auto allocated = AllocatedOfFolders(*shown, rows);
    for (const std::size_t row : rows) {
        const SFolderEntry& entry = shown->rows[row];
        SRemoveTarget& target = targets.emplace_back();
        target.folder = folder;
        target.folderIdentity = shown->hasIdentity ? shown->identity : SEntryIdentity{};
        target.name = std::string(shown->Name(entry));
        target.identity = entry.hasIdentity && shown->hasIdentity ? shown->Identity(entry) : SEntryIdentity{};
        target.isFolder = entry.isFolder;
        if (const auto known = allocated.find(row); known != allocated.end())
            target.allocated = known->second;
        // The size the row shows, by the measure shown: the question names
        // what the user sees, not what the other measure would say.
        total += entry.size;
        folders += entry.isFolder ? 1 : 0;
        atLeast = atLeast || !entry.complete || entry.unreadable > 0;
    }

    SDeleteQuestion asked;
    asked.firstPath = folder + targets.front().name;
    asked.others = targets.size() - 1;
    asked.totalSize = total;
    asked.folders = folders;
    asked.measure = shown->measure;
    asked.atLeast = atLeast;
    if (!question.AskToDelete(asked))
        return false;

    // Runs on the caller before this returns when no thread can be had.
    // The row that takes the place of the first deleted one, in the
    // listing's own order, which the refresh after the delete comes back in.
    const std::size_t first = *std::min_element(rows.begin(), rows.end());
    m_pRun = std::make_unique<SRun>(m_remover, m_pDisk, std::move(targets), first, std::move(shown),
                                    std::move(rows), m_fnEnded);
    return true;
}

SDeleteOutcome CEntryDeleter::Work(SRun& run) {
    SDeleteOutcome outcome;
    outcome.selected = run.targets.size();
    outcome.firstRow = run.firstRow;
    // The room freed is the filesystem's own figure, before and after: what
    // a delete frees is not the sizes listed (hard links elsewhere, files
    // held open, a snapshot, the trash on the same filesystem).
    const auto query = [&run]() -> std::optional<SDiskSpace> {
        if (!run.disk)
            return std::nullopt;
        try {
            return run.disk->QueryDisk(run.shown->path);
        } catch (...) {
            return std::nullopt;
        }
    };
    outcome.before = query();
    // The first failure ends the whole delete: the rows after it stay.
    try {
        for (const SRemoveTarget& target : run.targets) {
            if (run.stop.load(std::memory_order_relaxed) || !run.remover.Remove(target, &run.stop)) {
                outcome.state = SDeleteOutcome::EState::Stopped;
                break;
            }
            outcome.removedSize += run.shown->rows[run.rows[outcome.removed]].size;
            ++outcome.removed;
            run.handled.store(outcome.removed, std::memory_order_relaxed);
        }
    } catch (...) {
        outcome.state = SDeleteOutcome::EState::Failed;
        outcome.failure = std::current_exception();
    }
    outcome.after = query();
    return outcome;
}

std::size_t CEntryDeleter::Progress() const {
    return m_pRun ? m_pRun->handled.load(std::memory_order_relaxed) : 0;
}

std::size_t CEntryDeleter::Selected() const {
    return m_pRun ? m_pRun->targets.size() : 0;
}

void CEntryDeleter::Stop() {
    if (m_pRun)
        m_pRun->stop.store(true, std::memory_order_relaxed);
}

std::optional<SDeleteOutcome> CEntryDeleter::Finish() {
    const std::unique_ptr<SRun> run = std::move(m_pRun);
    SDeleteOutcome outcome = run->worker.Take();
    // What is gone leaves the walked tree now, whatever came after it; an
    // entry stopped half way is left to the rescan.
    m_doc.OnEntriesRemoved(*run->shown,
                           std::vector<std::size_t>(run->rows.begin(), run->rows.begin() + outcome.removed));
    // A stop is no failure: what is gone is gone, and the listing must say
    // so. A failure leaves the listing as it was, for the user to see what
    // failed before rescanning.
    if (outcome.state != SDeleteOutcome::EState::Failed)
        m_doc.OnRescan();
    return outcome;
}

std::optional<SDeleteOutcome> CEntryDeleter::TakeOutcome() {
    if (!m_pRun || !m_pRun->worker.Done())
        return std::nullopt;
    return Finish();
}

std::optional<SDeleteOutcome> CEntryDeleter::WaitOutcome() {
    if (!m_pRun)
        return std::nullopt;
    return Finish();
}
