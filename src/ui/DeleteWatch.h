#pragma once

// Follows a delete the document's deleter runs on its worker: the window
// keeps painting but takes no input meanwhile, under the wait cursor. When
// the delete has ended, a failure is shown the way every failed command's
// is (the stop icon, no rescan), and a delete that finished is followed by
// the refresh the deleter started, which the frame then shows.

#include "platform/MessageBox.h"

#include <QObject>
#include <QTimer>

class CEntryDeleter;
class CMainFrame;

class CDeleteWatch : public QObject {
    Q_OBJECT
  public:
    // deleter, frame and boxes must outlive the watch.
    CDeleteWatch(CEntryDeleter& deleter, CMainFrame& frame, IMessageBoxes& boxes, QObject* parent = nullptr);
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
    void Release();

    CEntryDeleter& m_deleter;
    CMainFrame& m_frame;
    IMessageBoxes& m_boxes;
    QTimer m_timer;
    bool m_bWatching = false;
};
