#pragma once

class QEvent;

// Whether event is the user's own input: a key (with the shortcut check
// before it), a mouse button, a double click or the wheel. A window that
// holds input while work runs swallows these and lets everything else
// (painting, closing, timers) through.
bool IsUserInput(const QEvent& event);

// Whether event is a key press that asks for the context menu: the Menu key,
// or Shift+F10. Qt turns neither into a context-menu event on every
// platform, so a view that offers a menu asks this of its key presses.
bool IsContextMenuKey(const QEvent& event);
