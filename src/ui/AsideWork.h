#pragma once

// Work that waits on something outside the window (the session bus, a file
// being written, a pass over a large tree), each piece on a thread of its
// own, so that the window goes on painting and answering meanwhile; its end
// comes back to the window's thread as a queued call. A piece that holds
// nothing of the window's (a call to the desktop, which may wait on the
// session bus for its whole timeout) is let go when the window goes rather
// than waited for: it ends on its own and its outcome is dropped.

#include "analysis/StopSignal.h"
#include "shell/MessageBox.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <string>

class CAsideWork : public QObject {
    Q_OBJECT
  public:
    // boxes shows what a done handler throws; it outlives the object.
    explicit CAsideWork(IMessageBoxes& boxes, QObject* parent = nullptr);
    // Waits for every thread still running but those let go; no done is
    // called then.
    ~CAsideWork() override;

    // Runs work on a thread of its own; done then gets, on this object's
    // thread, "" or the text of what work threw (std::bad_alloc: "Out of
    // memory."); what done throws is reported through the boxes. readsTree:
    // work reads the walked tree (see IsReadingTree). letGo: work uses
    // nothing that goes with the window but what it holds itself (shared
    // ownership, copies), so that this object may go without waiting for it.
    void Run(std::function<void()> work, std::function<void(const std::string& failure)> done, bool readsTree,
             bool letGo = false);
    // Waits until every piece let go has ended. The program calls it before
    // Qt goes, which such a piece may still use (the session bus); a test
    // calls it before what it lent such a piece goes.
    static void WaitForLetGo();
    // Whether a piece has not been handed to its done yet.
    bool IsWorking() const { return !m_jobs.empty(); }
    // Whether a piece that reads the walked tree still runs.
    bool IsReadingTree() const;

  signals:
    // A piece started, or ended and was handed to its done.
    void Changed();

  private:
    struct SJob;
    struct SLink;
    void Finish(SJob* job, const std::string& failure);

    IMessageBoxes& m_boxes;
    std::list<std::unique_ptr<SJob>> m_jobs;
    // What the threads reach this object through: emptied when it goes.
    std::shared_ptr<SLink> m_pLink;
};

// While it lives, asks stop for the piece of aside work that looks at it
// when Esc is pressed in window or window closes, so that work which takes
// long (writing a large export) ends at once when the user is done with it.
// The keys go on to the window as they would without it.
class CAsideStopKeys : public QObject {
    Q_OBJECT
  public:
    CAsideStopKeys(QWidget& window, std::shared_ptr<CStopSignal> stop, QObject* parent = nullptr);
    ~CAsideStopKeys() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& m_window;
    std::shared_ptr<CStopSignal> m_pStop;
};
