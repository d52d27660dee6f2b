#pragma once

class QEvent;

// Whether event is the user's own input: a key (with the shortcut check
// before it), a mouse button, a double click or the wheel. A window that
// holds input while work runs swallows these and lets everything else
// (painting, closing, timers) through.
bool IsUserInput(const QEvent& event);
