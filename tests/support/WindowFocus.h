#pragma once

// Keys as a user's reach the window: only once it is the active window, and
// a widget's only once it has the focus. A shown window is made active, and
// a widget given the focus, a moment after it is asked for (at once on an
// idle machine, later on a loaded one); a key sent before then meets no
// shortcut and no focus, and is lost.

#include <QWidget>
#include <QtTest/QTest>

// Makes window the active window, as a user's click on it would; whether it
// became so within 20 s.
[[nodiscard]] inline bool ActivateWindow(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, 20000);
}

// Gives widget the keyboard focus in its window, made active first; whether
// the widget has the focus within 20 s.
[[nodiscard]] inline bool GiveFocus(QWidget& widget) {
    if (!ActivateWindow(*widget.window()))
        return false;
    widget.setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([&] { return widget.hasFocus(); }, 20000);
}
