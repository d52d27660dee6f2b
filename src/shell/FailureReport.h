#pragma once

// The one place where a failure escaping a command is caught. A command that
// throws stops where it threw (what it had done stays done), its failure is
// shown in a message box, and the event loop goes on: no exception ever
// leaves RunCommand, so none crosses Qt's event loop.

#include "shell/MessageBox.h"

#include <functional>

// Where a command came from: a menu item or a key, or anything else (a tool-bar
// button, a control, a timer). It only changes the text shown for a failure
// that carries no text of its own.
enum class ECommandSource { MenuOrKey, Other };

// Runs command. Returns true when it returned normally; when it threw, shows
// one message box through boxes and returns false. The box shows:
// - a CFileException: its cause with the path (readably escaped) for "%1";
// - a CInvalidArgException: "The parameter is incorrect.";
// - std::bad_alloc: "Out of memory." with the exclamation icon;
// - any other exception with a non-empty what(): that text;
// - anything without text: "Command failed." from a menu or key, otherwise
//   "Internal application error.".
// Every box but the out-of-memory one carries the stop icon. A failure while
// showing the box is swallowed.
bool RunCommand(const std::function<void()>& command, ECommandSource source, IMessageBoxes& boxes) noexcept;
