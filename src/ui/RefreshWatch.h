#pragma once

// Follows a refresh the document runs on its worker, as the delete watch
// follows a delete: while it runs the window keeps painting but takes no
// input but Esc, which stops the refresh (closing the window stops it too);
// the message pane shows the entries counted so far, the time so far and
// the folder being read, with a progress bar when the number to count is
// known. The outcome is taken on the window's thread, once, when the worker
// says it is ready, and handed to whoever shows it.

#include "analysis/ListingRefresh.h"
#include "commands/TavrinDoc.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class CTavrinDoc;
class QProgressBar;

class CRefreshWatch : public QObject {
    Q_OBJECT
  public:
    // started: the watch has begun (input is held off from then on). ended:
    // gets the outcome once the refresh is over, input and progress bar
    // released; a failure to take it arrives as a failed outcome. doc, pane
    // and progressBar must outlive the watch.
    CRefreshWatch(CTavrinDoc& doc, IMessagePane& pane, QProgressBar& progressBar,
                  std::function<void()> started, std::function<void(const SRefreshOutcome& outcome)> ended,
                  QObject* parent = nullptr);
    // Lets go of the input; the refresh itself is the document's.
    ~CRefreshWatch() override;

    // Follows the refresh the document has just started; nothing when it
    // runs none or one is followed already.
    void Watch();
    bool IsWatching() const { return m_bWatching; }
    // Takes the outcome when the refresh is over.
    void OnTick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowProgress();

    CTavrinDoc& m_doc;
    IMessagePane& m_pane;
    QProgressBar& m_progressBar;
    std::function<void()> m_fnStarted;
    std::function<void(const SRefreshOutcome& outcome)> m_fnEnded;
    QTimer m_timer;
    QElapsedTimer m_elapsed; // since the refresh began
    bool m_bWatching = false;
};
