#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// One piece of work on a thread of its own, and its result handed to the
// owner once it is done. The work must not throw: it catches its own
// failures and makes them part of its result.
//
// The owner (one thread) polls Done, waits, then takes the result once. What
// the work reads besides its result must outlive the run; the destructor
// waits for the work to end, so an owner that wants it to end early asks it
// to stop first.
template <class TResult> class CWorkerRun {
  public:
    // Starts work on a new thread. When no thread can be started, runs it on
    // the calling thread before returning: the result is then waiting.
    // onDone (may be empty) is called on the work's thread once the result
    // is ready, to wake an owner that does not poll.
    template <class FWork>
    explicit CWorkerRun(FWork work, std::function<void()> onDone = {}) : m_fnDone(std::move(onDone)) {
        try {
            m_worker = std::thread([this, work]() mutable { Run(work); });
        } catch (const std::system_error&) {
            Run(work);
        }
    }
    ~CWorkerRun() {
        if (m_worker.joinable())
            m_worker.join();
    }
    CWorkerRun(const CWorkerRun&) = delete;
    CWorkerRun& operator=(const CWorkerRun&) = delete;

    // Whether the result is ready. Never blocks for longer than the work
    // takes to hand its result over.
    bool Done() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_bDone;
    }
    // Waits until the result is ready.
    void Wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_ended.wait(guard, [this] { return m_bDone; });
    }
    // Waits at most timeout; whether the result is ready.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_ended.wait_for(guard, timeout, [this] { return m_bDone; });
    }
    // The result, once: waits for it if need be, and for the thread to end.
    TResult Take() {
        Wait();
        if (m_worker.joinable())
            m_worker.join();
        return std::move(*m_result);
    }

  private:
    template <class FWork> void Run(FWork& work) {
        TResult result = work();
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_result = std::move(result);
            m_bDone = true;
            m_ended.notify_all();
        }
        if (m_fnDone)
            m_fnDone();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_bDone = false;            // under m_lock
    std::optional<TResult> m_result; // under m_lock, once m_bDone
    const std::function<void()> m_fnDone;
    std::thread m_worker; // last: started when everything above is set
};
