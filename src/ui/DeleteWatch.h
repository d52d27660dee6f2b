#pragma once

// Follows a delete the document's deleter runs on its worker: the window
// keeps painting but takes no input meanwhile but Esc, which stops the
// delete before its next entry, under the wait cursor; a delete of several
// entries counts them in the message pane. When the delete has ended, a
// failure is shown the way every failed command's is (the stop icon, no
// rescan), and the message pane says how many entries went, the room that
// freed and what failed before the summary of the listing shown; a delete
// that finished or was stopped is followed by the refresh the deleter
// started, which the frame then shows with the row below the deleted ones
// selected, saying first what went and the room that freed (the
// filesystem's free space before and after). That notice stays until the
// next command.

#include "shell/MessageBox.h"

#include <QObject>
#include <QTimer>

class CEntryDeleter;
class CMainFrame;

// The words a watch says about the command it follows.
struct SDeleteWatchTexts {
    const char* doing;    // the progress line's start: "Deleting"
    const char* done;     // what became of an entry: "deleted"
    const char* stopped;  // the notice of a stop: "Delete stopped"
    const char* failed;   // the notice of a failure: "Delete failed"
    const char* finished; // the notice of the end: "Deleted" (2 entries)
    const char* where;    // after the entries: "" or " to the trash"
    const char* kept;     // after the room freed: "" or why none was
};
inline constexpr SDeleteWatchTexts kDeleteTexts{
    "Deleting", "deleted", "Delete stopped", "Delete failed", "Deleted", "", ""};
inline constexpr SDeleteWatchTexts kTrashTexts{"Moving to the trash",
                                               "moved",
                                               "Move to the trash stopped",
                                               "Move to the trash failed",
                                               "Moved",
                                               " to the trash",
                                               "; the trash keeps what was moved until it is emptied"};

class CDeleteWatch : public QObject {
    Q_OBJECT
  public:
    // deleter, frame and boxes must outlive the watch; texts name what the
    // deleter does (a delete, or a move to the trash).
    CDeleteWatch(CEntryDeleter& deleter, CMainFrame& frame, IMessageBoxes& boxes,
                 const SDeleteWatchTexts& texts = kDeleteTexts, QObject* parent = nullptr);
    // Lets go of the input and the cursor; a delete still running is left
    // to the deleter (which stops it when it goes).
    ~CDeleteWatch() override;

    // Follows the delete the deleter has just started; nothing when none runs.
    void Watch();
    bool IsWatching() const { return m_bWatching; }

  signals:
    // A watched delete ended and its outcome was shown (or its refresh
    // handed to the frame).
    void DeleteEnded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnTick();
    void ShowProgress();
    void Release();
    void OnRefreshEnded();
    void OnCommandHandled();

    CEntryDeleter& m_deleter;
    CMainFrame& m_frame;
    IMessageBoxes& m_boxes;
    SDeleteWatchTexts m_texts;
    QTimer m_timer;
    bool m_bWatching = false;
    // The notice of the delete's end is due with the next listing shown,
    // then stands (as the message pane's text) until a command runs.
    bool m_bNoticeDue = false;
    QString m_strNoticeShown;
};
