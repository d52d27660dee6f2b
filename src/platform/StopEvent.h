#pragma once

#include "analysis/StopSignal.h"

#include <poll.h>

// The platform's side of a stop: an eventfd that becomes readable when the
// stop is requested, so that a thread waiting in poll() for a descriptor
// that may never be ready (a pipe with no writer, a terminal, a FIFO) wakes
// at once.

// What WaitReady found.
enum class EStopWait {
    Ready,   // fd has one of the events asked for, an error or a hang-up
    Stopped, // stop was requested (before or during the wait)
    Failed,  // poll() failed: error says why
};

// Waits until fd has one of events (POLLIN, POLLOUT) or stop (may be null)
// is requested. A signal that interrupts the wait is no failure: the wait
// looks at the stop again and goes on, so a handler that requests the stop
// ends it. Makes the stop's event the first time it needs one; when no
// descriptor can be had for it, looks at the stop's flag every 50 ms
// instead.
EStopWait WaitReady(int fd, short events, const CStopSignal* stop, int& error);
