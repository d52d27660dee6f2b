#pragma once

// Follows a refresh the document runs on its worker, as the delete watch
// follows a delete: while it runs the window keeps painting but takes no
// input but Esc, which stops the refresh (closing the window stops it too);
// the message pane shows the entries counted so far, the time so far and
// the folder being read, with a progress bar when the number to count is
// known. A walk's rows, as far as it has summed them, go to the rows handler
// whenever there are more, for the list to show until the listing arrives. The outcome is taken on the
// window's thread, once, when the worker says it is ready, and handed to whoever shows it.

#include "analysis/ListingRefresh.h"
#include "commands/TavrinDoc.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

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
    // Gets the document's RowsSoFar while a refresh is followed, each time
    // it has more (at most as often as the count is shown).
    void SetRowsHandler(std::function<void(const std::shared_ptr<const SListing>& rows)> handler) {
        m_fnRows = std::move(handler);
    }
    // Takes the outcome when the refresh is over.
    void OnTick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowProgress();
    void ShowRows();

    CTavrinDoc& m_doc;
    IMessagePane& m_pane;
    QProgressBar& m_progressBar;
    std::function<void()> m_fnStarted;
    std::function<void(const SRefreshOutcome& outcome)> m_fnEnded;
    QTimer m_timer;
    QElapsedTimer m_elapsed; // since the refresh began
    std::function<void(const std::shared_ptr<const SListing>& rows)> m_fnRows;
    std::uint64_t m_nRowsVersion = 0; // of the rows last handed on
    qint64 m_nRowsDueMs = 0;          // of m_elapsed: when rows may be handed on again
    bool m_bWatching = false;
};
