#pragma once

#include "analysis/ListControl.h"
#include "analysis/TreeRemover.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTavrinDoc;

// The question asked before anything is deleted, with shownPath (the full
// path of the first selected row, as the user should read it) in its place.
std::string DeleteQuestion(std::string_view shownPath);

// Asks the user whether to delete. The window answers with a Yes/No message
// box (the exclamation icon, Yes the default); tests answer without one.
class IDeleteQuestion {
  public:
    virtual ~IDeleteQuestion() = default;
    // True for Yes. fullPath is the exact bytes of the first selected row's
    // path; the question's text is DeleteQuestion of it, made readable.
    virtual bool AskToDelete(const std::string& fullPath) = 0;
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
};

// The Delete command of the document: deletes, for good, the entry of every
// selected row of the list, files as themselves and folders with everything
// beneath them, after one question. The deleting runs on a worker thread, so
// that a window stays painted while a large tree goes; the owner polls
// TakeOutcome (the window, from a timer) or waits (WaitOutcome).
//
// Not thread-safe: one owner thread calls every member. The document and the
// remover must outlive the deleter.
class CEntryDeleter {
  public:
    CEntryDeleter(CTavrinDoc& doc, ITreeRemover& remover);
    // Stops a running delete and waits for its worker to end.
    ~CEntryDeleter();
    CEntryDeleter(const CEntryDeleter&) = delete;
    CEntryDeleter& operator=(const CEntryDeleter&) = delete;

    // No selected row: does nothing and returns false. Otherwise asks about
    // the first selected row's full path (the document's path, a separator,
    // the row's exact name bytes); on No returns false, having deleted
    // nothing. On Yes starts deleting every selected row, in row order, and
    // returns true. Nothing is started while a delete runs (false).
    bool OnDeleteEntry(const IListControl& list, IDeleteQuestion& question);

    // Whether a delete was started whose outcome has not been taken.
    bool IsDeleting() const { return m_pRun != nullptr; }
    // Asks the running delete to stop before its next entry.
    void Stop();

    // The outcome once the delete has ended, handed out once; nullopt while it
    // runs and when none is due. Never blocks. A Finished outcome starts the
    // document's rescan first (the refresh the owner then follows).
    std::optional<SDeleteOutcome> TakeOutcome();
    // Like TakeOutcome, but waits for the delete to end.
    std::optional<SDeleteOutcome> WaitOutcome();

  private:
    struct SRun;
    static SDeleteOutcome Work(SRun& run);
    std::optional<SDeleteOutcome> Finish();

    CTavrinDoc& m_doc;
    ITreeRemover& m_remover;
    std::unique_ptr<SRun> m_pRun;
};
