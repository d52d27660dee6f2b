#pragma once

// Work that waits on something outside the window (the session bus, a file
// being written, a pass over a large tree), each piece on a thread of its
// own, so that the window goes on painting and answering meanwhile; its end
// comes back to the window's thread as a queued call.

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
    // Waits for every thread still running; no done is called then.
    ~CAsideWork() override;

    // Runs work on a thread of its own; done then gets, on this object's
    // thread, "" or the text of what work threw (std::bad_alloc: "Out of
    // memory."); what done throws is reported through the boxes. readsTree:
    // work reads the walked tree (see IsReadingTree).
    void Run(std::function<void()> work, std::function<void(const std::string& failure)> done,
             bool readsTree);
    // Whether a piece has not been handed to its done yet.
    bool IsWorking() const { return !m_jobs.empty(); }
    // Whether a piece that reads the walked tree still runs.
    bool IsReadingTree() const;

  signals:
    // A piece started, or ended and was handed to its done.
    void Changed();

  private:
    struct SJob;
    void Finish(SJob* job, const std::string& failure);

    IMessageBoxes& m_boxes;
    std::list<std::unique_ptr<SJob>> m_jobs;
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
