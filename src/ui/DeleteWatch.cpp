#include "ui/DeleteWatch.h"

#include "commands/EntryDeleter.h"
#include "platform/FailureReport.h"
#include "platform/UserInput.h"
#include "platform/WaitCursor.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QEvent>

#include <exception>

namespace {

// How often a running delete is looked at.
constexpr int kDeletePollMs = 50;

} // namespace

CDeleteWatch::CDeleteWatch(CEntryDeleter& deleter, CMainFrame& frame, IMessageBoxes& boxes, QObject* parent)
    : QObject(parent), m_deleter(deleter), m_frame(frame), m_boxes(boxes) {
    connect(&m_timer, &QTimer::timeout, this, &CDeleteWatch::OnTick);
}

CDeleteWatch::~CDeleteWatch() {
    Release();
}

void CDeleteWatch::Watch() {
    if (m_bWatching || !m_deleter.IsDeleting())
        return;
    m_bWatching = true;
    ::BeginWaitCursor();
    qApp->installEventFilter(this);
    m_timer.start(kDeletePollMs);
    OnTick();
}

void CDeleteWatch::Release() {
    if (!m_bWatching)
        return;
    m_bWatching = false;
    m_timer.stop();
    qApp->removeEventFilter(this);
    ::EndWaitCursor();
}

void CDeleteWatch::OnTick() {
    if (!m_bWatching)
        return;
    // Taking a finished outcome starts the rescan, which may fail to start
    // like any command: that goes to the failure report too.
    std::optional<SDeleteOutcome> outcome;
    const bool taken = RunCommand([&] { outcome = m_deleter.TakeOutcome(); }, ECommandSource::Other, m_boxes);
    if (taken && !outcome)
        return;
    Release();
    if (outcome && outcome->state == SDeleteOutcome::EState::Failed) {
        const std::exception_ptr failure = outcome->failure;
        RunCommand([&] { std::rethrow_exception(failure); }, ECommandSource::MenuOrKey, m_boxes);
    } else if (outcome && outcome->state == SDeleteOutcome::EState::Finished) {
        m_frame.WatchRefresh();
    }
    emit DeleteEnded();
}

bool CDeleteWatch::eventFilter(QObject* watched, QEvent* event) {
    (void)watched;
    if (!m_bWatching)
        return false;
    // Nothing the user does reaches the window until the delete has ended;
    // painting and closing go on.
    return IsUserInput(*event);
}
