#pragma once

#include <atomic>
#include <memory>

// The one way to ask a long piece of work (a walk, a scan read, an export, a
// delete, a drawing) to stop. Two sides:
//
// - a flag, for work that runs without waiting: it looks at the flag
//   between entries and between buffers (Requested, or Flag for code that
//   takes a plain `const std::atomic<bool>*`);
// - an event, for work that waits on something that may never come (a pipe
//   with no writer, a terminal): it waits on the event beside what it reads,
//   so a stop wakes it at once. The platform makes the event (an eventfd
//   that poll() watches) the first time a wait needs one; the stop keeps it.
//
// Request may come from any thread, and from a signal handler: it sets the
// flag and signals the event, nothing more. A stop is never taken back.
class IStopEvent {
  public:
    virtual ~IStopEvent() = default;
    // Makes the event seen by whoever waits on it, now and later. Must be
    // async-signal-safe and must not throw.
    virtual void Signal() noexcept = 0;
};

class CStopSignal {
  public:
    CStopSignal() = default;
    ~CStopSignal() { delete m_event.load(); }
    CStopSignal(const CStopSignal&) = delete;
    CStopSignal& operator=(const CStopSignal&) = delete;

    // Asks the work to stop: sets the flag, then signals the event if there
    // is one. Async-signal-safe.
    void Request() noexcept {
        m_flag.store(true);
        if (IStopEvent* event = m_event.load())
            event->Signal();
    }
    bool Requested() const noexcept { return m_flag.load(std::memory_order_relaxed); }
    // The flag alone, for the walkers that look at it between entries.
    const std::atomic<bool>* Flag() const noexcept { return &m_flag; }

    // Gives the stop event, unless it has one already (then event goes).
    // Returns the event the stop keeps, which lives as long as the stop. A
    // Request before or during this is not lost: the flag is set before the
    // event is looked for, so a waiter that looks at the flag after
    // attaching sees one or the other. Thread-safe.
    IStopEvent& Attach(std::unique_ptr<IStopEvent> event) const {
        IStopEvent* expected = nullptr;
        if (m_event.compare_exchange_strong(expected, event.get()))
            return *event.release();
        return *expected;
    }
    // The event attached, or null.
    IStopEvent* Event() const noexcept { return m_event.load(); }

  private:
    std::atomic<bool> m_flag{false};
    mutable std::atomic<IStopEvent*> m_event{nullptr};
};
