/*
 * Sorts a Qt event into user input or not by its type alone, never looking at the event's
 * contents.
 */
#include "shell/UserInput.h"

#include <QEvent>
#include <QKeyEvent>

bool IsUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    // Every other type, mouse moves and hover included, is not user input.
    default:
        return false;
    }
}
