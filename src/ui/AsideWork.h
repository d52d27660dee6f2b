#pragma once

// Work that waits on something outside the window (the session bus, a file
// being written, a pass over a large tree), each piece on a thread of its
// own, so that the window goes on painting and answering meanwhile; its end
// comes back to the window's thread as a queued call.

#include "shell/MessageBox.h"

#include <QObject>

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
    // work reads the walked tree (see WaitForTreeReaders).
    void Run(std::function<void()> work, std::function<void(const std::string& failure)> done,
             bool readsTree);
    // Whether a piece has not been handed to its done yet.
    bool IsWorking() const { return !m_jobs.empty(); }
    // Whether a piece that reads the walked tree still runs.
    bool IsReadingTree() const;
    // Waits for the pieces that read the walked tree, before it changes.
    void WaitForTreeReaders();

  signals:
    // A piece started, or ended and was handed to its done.
    void Changed();

  private:
    struct SJob;
    void Finish(SJob* job, const std::string& failure);

    IMessageBoxes& m_boxes;
    std::list<std::unique_ptr<SJob>> m_jobs;
};
