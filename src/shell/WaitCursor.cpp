#include "shell/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
// The levels this program added, so that an unmatched end cannot take away a
// cursor somebody else (a dialog, a drag) set.
int g_nWaitLevels = 0;
} // namespace

void BeginWaitCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++g_nWaitLevels;
}

void EndWaitCursor() {
    if (g_nWaitLevels == 0) {
        return;
    }
    --g_nWaitLevels;
    QGuiApplication::restoreOverrideCursor();
}

CWaitCursor::CWaitCursor() {
    BeginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    EndWaitCursor();
}
