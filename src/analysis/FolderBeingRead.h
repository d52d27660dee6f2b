#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

// The folder a walk is reading, for a window that shows it a few times a
// second. The walk is not told each folder it opens: the reader asks
// (Take), and the first of the walk's threads to notice answers with the
// folder it is in (Answer). Until asked, noticing costs a walk one relaxed
// load per folder it reads; an answer costs it one lock, taken at most as
// often as the reader asks.
class CFolderBeingRead {
  public:
    // Reader, any thread: the folder last given (empty when none is known
    // yet), and a request for a newer one.
    std::string Take() {
        std::string folder;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            folder = m_strFolder;
        }
        m_bWanted.store(true, std::memory_order_relaxed);
        return folder;
    }

    // Walker: whether a folder is asked for, and if so, that this thread
    // answers it (no other thread is told so for the same request).
    bool Claim() {
        return m_bWanted.load(std::memory_order_relaxed) &&
               m_bWanted.exchange(false, std::memory_order_relaxed);
    }

    // Walker, after Claim, or whoever starts the walk (its listed folder).
    void Answer(std::string folder) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_strFolder = std::move(folder);
    }

  private:
    std::atomic<bool> m_bWanted{true};
    std::mutex m_lock;
    std::string m_strFolder; // under m_lock
};
