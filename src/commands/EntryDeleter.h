#pragma once

#include "analysis/ByteCount.h"
#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/Listing.h"
#include "analysis/TreeRemover.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTavrinDoc;

// What the question before a delete names: the first selected entry, and
// how many more there are with the room all of them take.
struct SDeleteQuestion {
    std::string firstPath;    // exact bytes of the first selected row's full path
    std::size_t others = 0;   // selected rows after the first
    TByteCount totalSize = 0; // the selected rows' sizes as the list shows them (its measure)
    std::size_t folders = 0;  // how many of the selected rows are folders
    ESizeMeasure measure = ESizeMeasure::Listing; // what the sizes count
    // Some row's size is short of what it holds: its walk was stopped, or
    // something below it could not be read.
    bool atLeast = false;
};

// The question asked before anything is deleted: "Delete file(s) %s...?\n"
// with shownPath (the first selected row's full path, as the user should
// read it) in its place, then a line that names what goes, however many
// rows, and says that it goes for good ("3 entries (1 folder with
// everything in it), 3.4G in all as listed, are deleted for good: ...";
// "at least 3.4G" when a size is short of what its entry holds).
// question.firstPath is not read.
std::string DeleteQuestion(std::string_view shownPath, const SDeleteQuestion& question);

// The question asked before entries are moved to the trash: the one entry
// by shownPath with the room it takes ("Move /a/b (12k) to the trash?"), or
// how many and the room all of them take, then the first ("Move 3 entries
// (1.2G) to the trash?\nThe first is /a/b.").
std::string TrashQuestion(std::string_view shownPath, std::size_t others = 0, TByteCount totalSize = 0);

// Asks the user whether to delete (or to move to the trash: the same
// question names what the command does). The window answers with a Yes/No message
// box (the exclamation icon, Yes the default); tests answer without one.
class IDeleteQuestion {
  public:
    virtual ~IDeleteQuestion() = default;
    // True for Yes. The text shown is DeleteQuestion of it, made readable.
    virtual bool AskToDelete(const SDeleteQuestion& question) = 0;
};

// How a delete ended.
struct SDeleteOutcome {
    enum class EState {
        Finished, // every selected entry is gone; the document's rescan was started
        Failed,   // failure says why; what was deleted before it stays deleted
        Stopped,  // Stop was called: the rest stays, nothing is rescanned
    };
    EState state = EState::Finished;
    // The first failure, as the remover raised it (a CFileException), for the
    // window's failure reporting; null unless Failed.
    std::exception_ptr failure;
    std::size_t removed = 0;    // entries gone (with everything beneath them)
    std::size_t selected = 0;   // entries the delete was asked for
    std::size_t firstRow = 0;   // the first selected row in the listing's own order
    TByteCount removedSize = 0; // the sizes the list showed for the entries gone
    // The filesystem of the listed folder just before the first entry went
    // and just after the last; nullopt when it could not be queried (or no
    // disk query was given).
    std::optional<SDiskSpace> before, after;
};

// What the room freed by outcome is, from the free space before and after:
// "4k freed on /home", "no room freed on /home", "no room freed on /home
// (its free space fell by 2M)", or "the room freed on /home is
// not known" when either figure is missing.
std::string FreedSpaceText(const SDeleteOutcome& outcome);

// The Delete command of the document: deletes, for good, the entry of every
// selected row of the listing a window shows, files as themselves and folders
// with everything beneath them, after one question. Over the trash as its
// remover, the same command is Move to Trash. It acts on that listing's
// very entries: the folder it was read from and each row's entry are checked
// by identity, so a name that now leads elsewhere is refused, not removed. The deleting runs on a worker
// thread, so that a window stays painted while a large tree goes; the owner polls TakeOutcome (the window,
// from a timer) or waits (WaitOutcome).
//
// Not thread-safe: one owner thread calls every member. The document and the
// remover must outlive the deleter.
class CEntryDeleter {
  public:
    // What the remover does with the entries, for the texts that say what
    // was not done.
    enum class EAction { Delete, Trash };

    // disk, when given, is asked for the free space of the listed folder's
    // filesystem before and after each delete, on the delete's thread; it
    // must outlive the deleter.
    CEntryDeleter(CTavrinDoc& doc, ITreeRemover& remover, EAction action = EAction::Delete,
                  const IDiskQuery* disk = nullptr);
    // Stops a running delete and waits for its worker to end.
    ~CEntryDeleter();
    CEntryDeleter(const CEntryDeleter&) = delete;
    CEntryDeleter& operator=(const CEntryDeleter&) = delete;

    // rows: the selected rows of shown (indexes into shown->rows, the
    // listing the window shows), in the order the window shows them. None
    // (or none that exists): does nothing and returns false. A mount point
    // among the rows is refused before the question and before anything is
    // touched: throws CFileException naming it ("%1 is a mount point:
    // another filesystem is mounted there; nothing was deleted.", or "moved
    // to the trash"). Otherwise asks about the first given (the listing's
    // folder, the row's exact name bytes); on No returns false, having
    // deleted nothing. On Yes starts deleting every selected row, in the
    // order given, and returns true. Nothing is started while a delete or a
    // refresh runs (false).
    bool OnDeleteEntry(std::shared_ptr<const SListing> shown, std::vector<std::size_t> rows,
                       IDeleteQuestion& question);

    // Entries handled so far by the running delete, and how many it has;
    // cheap, for a progress line.
    std::size_t Progress() const;
    std::size_t Selected() const;

    // Whether a delete was started whose outcome has not been taken.
    bool IsDeleting() const { return m_pRun != nullptr; }
    // Asks the running delete to stop: between entries, or inside a folder
    // tree before its next entry. What was removed stays removed.
    void Stop();

    // Called on the delete's own thread as soon as its outcome is ready (see
    // CTavrinDoc::SetRefreshEndedHandler). Set it while no delete runs.
    void SetDeleteEndedHandler(std::function<void()> handler) { m_fnEnded = std::move(handler); }

    // The outcome once the delete has ended, handed out once; nullopt while it
    // runs and when none is due. Never blocks. A Finished or Stopped outcome
    // starts the document's rescan first (the refresh the owner then
    // follows), so that the listing shows what is left.
    std::optional<SDeleteOutcome> TakeOutcome();
    // Like TakeOutcome, but waits for the delete to end.
    std::optional<SDeleteOutcome> WaitOutcome();

  private:
    struct SRun;
    static SDeleteOutcome Work(SRun& run);
    std::optional<SDeleteOutcome> Finish();

    CTavrinDoc& m_doc;
    ITreeRemover& m_remover;
    EAction m_action;
    const IDiskQuery* m_pDisk;
    std::function<void()> m_fnEnded;
    std::unique_ptr<SRun> m_pRun;
};
