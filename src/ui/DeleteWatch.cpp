#include "ui/DeleteWatch.h"

#include "analysis/SizeText.h"
#include "commands/EntryDeleter.h"
#include "resources/Resources.h"
#include "shell/FailureReport.h"
#include "shell/UserInput.h"
#include "shell/WaitCursor.h"
#include "ui/MainFrame.h"

#include <QApplication>
#include <QEvent>

#include <exception>
#include <string>
#include <utility>

namespace {

// How often the count of a running delete is shown. Its end arrives as a
// queued call from its worker; the count is only text, read a few times a
// second.
constexpr int kProgressIntervalMs = 250;

// Shows a failure's box as given, but first says in the message pane what
// the delete did and the failure's text, so that the line tells the same
// after the box is gone.
class CNoticeBoxes : public IMessageBoxes {
  public:
    CNoticeBoxes(IMessageBoxes& boxes, CMainFrame& frame, std::string done)
        : m_boxes(boxes), m_frame(frame), m_strDone(std::move(done)) {}
    EMessageAnswer Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) override {
        m_frame.ShowNotice(m_strDone + text.toStdString() + " ");
        return m_boxes.Show(text, buttons, icon);
    }

  private:
    IMessageBoxes& m_boxes;
    CMainFrame& m_frame;
    std::string m_strDone;
};

// How many of how many went, and the room that freed: "1 of 2 entries
// deleted, 2k freed on /home".
std::string HowManyText(const SDeleteOutcome& outcome, const SDeleteWatchTexts& texts) {
    return std::to_string(outcome.removed) + " of " + std::to_string(outcome.selected) + " entries " +
           texts.done + ", " + FreedSpaceText(outcome) + texts.kept + ". ";
}

} // namespace

CDeleteWatch::CDeleteWatch(CEntryDeleter& deleter, CMainFrame& frame, IMessageBoxes& boxes,
                           const SDeleteWatchTexts& texts, QObject* parent)
    : QObject(parent), m_deleter(deleter), m_frame(frame), m_boxes(boxes), m_texts(texts) {
    connect(&m_timer, &QTimer::timeout, this, &CDeleteWatch::ShowProgress);
    m_deleter.SetDeleteEndedHandler(
        [this] { QMetaObject::invokeMethod(this, &CDeleteWatch::OnTick, Qt::QueuedConnection); });
    connect(&m_frame, &CMainFrame::RefreshEnded, this, &CDeleteWatch::OnRefreshEnded);
    connect(&m_frame, &CMainFrame::CommandHandled, this, &CDeleteWatch::OnCommandHandled);
}

CDeleteWatch::~CDeleteWatch() {
    // The worker must not wake a watch that is gone: it is stopped and its
    // outcome taken first.
    m_deleter.Stop();
    m_deleter.WaitOutcome();
    m_deleter.SetDeleteEndedHandler({});
    Release();
}

void CDeleteWatch::Watch() {
    if (m_bWatching || !m_deleter.IsDeleting())
        return;
    m_bWatching = true;
    ::BeginWaitCursor();
    qApp->installEventFilter(this);
    ShowProgress();
    m_timer.start(kProgressIntervalMs);
    // A delete that ran on this thread (no thread could be had) is over
    // already.
    OnTick();
}

void CDeleteWatch::ShowProgress() {
    const std::size_t selected = m_deleter.Selected();
    if (!m_bWatching || selected < 2)
        return;
    m_frame.SetMessageText(std::string(m_texts.doing) + ": " + std::to_string(m_deleter.Progress()) + " of " +
                           std::to_string(selected) + " entries " + m_texts.done + " (Esc stops)");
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
        // The progress line must not stay: nothing runs any more.
        CNoticeBoxes boxes(m_boxes, m_frame,
                           std::string(m_texts.failed) + ": " + HowManyText(*outcome, m_texts));
        RunCommand([&] { std::rethrow_exception(failure); }, ECommandSource::MenuOrKey, boxes);
    } else if (outcome) {
        // The selection stays where it was: on the row that now takes the
        // place of the first deleted one.
        m_frame.SetNextListingSelection(outcome->firstRow);
        if (outcome->state == SDeleteOutcome::EState::Stopped)
            m_frame.SetNextListingNotice(std::string(m_texts.stopped) + ": " +
                                         HowManyText(*outcome, m_texts));
        else
            m_frame.SetNextListingNotice(
                std::string(m_texts.finished) + " " + std::to_string(outcome->removed) +
                (outcome->removed == 1 ? " entry (" : " entries (") + FormatSize(outcome->removedSize) + ")" +
                m_texts.where + ": " + FreedSpaceText(*outcome) + m_texts.kept + ". ");
        m_bNoticeDue = true;
        m_strNoticeShown.clear();
        m_frame.WatchRefresh();
    }
    emit DeleteEnded();
}

void CDeleteWatch::OnRefreshEnded() {
    // The listing the delete's rescan brought, with the notice before its
    // summary.
    if (std::exchange(m_bNoticeDue, false))
        m_strNoticeShown = m_frame.MessageText();
    else
        m_strNoticeShown.clear();
}

void CDeleteWatch::OnCommandHandled() {
    // The notice is of the delete, not of what came after it: the next
    // command takes it away, unless that command put its own words there.
    if (m_strNoticeShown.isEmpty() || m_bWatching)
        return;
    if (m_frame.MessageText() == m_strNoticeShown)
        m_frame.ShowNotice({});
    m_strNoticeShown.clear();
}

bool CDeleteWatch::eventFilter(QObject* watched, QEvent* event) {
    (void)watched;
    if (!m_bWatching)
        return false;
    // Nothing the user does reaches the window until the delete has ended
    // but Esc, which stops it; painting and closing go on.
    if (IsGestureKey(EGesture::Stop, *event))
        m_deleter.Stop();
    return IsUserInput(*event);
}
