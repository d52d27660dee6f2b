#include "platform/StopEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace {

// An eventfd written once and never read: it stays readable.
class CStopEvent final : public IStopEvent {
  public:
    explicit CStopEvent(int fd) : m_fd(fd) {}
    ~CStopEvent() override { ::close(m_fd); }
    CStopEvent(const CStopEvent&) = delete;
    CStopEvent& operator=(const CStopEvent&) = delete;

    void Signal() noexcept override {
        const std::uint64_t one = 1;
        // Fails only when the count is full, which leaves it readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
    int Descriptor() const { return m_fd; }

  private:
    int m_fd;
};

// The descriptor of the stop's event, made and attached the first time;
// -1 when the stop has an event of another kind or none can be made.
int StopDescriptor(const CStopSignal& stop) {
    IStopEvent* event = stop.Event();
    if (event == nullptr) {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return -1;
        event = &stop.Attach(std::make_unique<CStopEvent>(fd));
    }
    const auto* ours = dynamic_cast<const CStopEvent*>(event);
    return ours != nullptr ? ours->Descriptor() : -1;
}

} // namespace

EStopWait WaitReady(int fd, short events, const CStopSignal* stop, int& error) {
    const int stopFd = stop != nullptr ? StopDescriptor(*stop) : -1;
    // Without an event to wait on, the flag is looked at now and then.
    const int timeout = stop != nullptr && stopFd < 0 ? 50 : -1;
    for (;;) {
        // After the event is attached: a Request that came first set the
        // flag, one that comes later signals the event.
        if (stop != nullptr && stop->Requested())
            return EStopWait::Stopped;
        pollfd waits[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(waits, stopFd >= 0 ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return EStopWait::Failed;
        }
        if (stopFd >= 0 && waits[1].revents != 0)
            return EStopWait::Stopped;
        if (waits[0].revents != 0)
            return EStopWait::Ready;
    }
}
