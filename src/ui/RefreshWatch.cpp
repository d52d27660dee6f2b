#include "ui/RefreshWatch.h"

#include "analysis/NameText.h"
#include "commands/TavrinDoc.h"
#include "resources/Resources.h"
#include "shell/UserInput.h"

#include <QApplication>
#include <QEvent>
#include <QProgressBar>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace {

// How often the count of a running refresh is shown. The end of a refresh
// arrives as a queued call from its worker; the count is polled, because
// the walker's threads count millions of entries a second and a signal for
// each report would flood the event queue for a text read four times a
// second.
constexpr int kProgressIntervalMs = 250;

// The time a refresh has run, as a clock shows it: "0:07", "12:34", "1:02:03".
std::string ElapsedText(std::int64_t milliseconds) {
    const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds / 1000);
    const auto two = [](std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    const std::int64_t hours = seconds / 3600;
    const std::string minutesAndSeconds = two(seconds % 3600 / 60) + ":" + two(seconds % 60);
    if (hours > 0)
        return std::to_string(hours) + ":" + minutesAndSeconds;
    return std::to_string(seconds / 60) + ":" + two(seconds % 60);
}

} // namespace

CRefreshWatch::CRefreshWatch(CTavrinDoc& doc, IMessagePane& pane, QProgressBar& progressBar,
                             std::function<void()> started,
                             std::function<void(const SRefreshOutcome& outcome)> ended, QObject* parent)
    : QObject(parent), m_doc(doc), m_pane(pane), m_progressBar(progressBar), m_fnStarted(std::move(started)),
      m_fnEnded(std::move(ended)) {
    connect(&m_timer, &QTimer::timeout, this, &CRefreshWatch::ShowProgress);
}

CRefreshWatch::~CRefreshWatch() {
    if (m_bWatching)
        qApp->removeEventFilter(this);
}

void CRefreshWatch::Watch() {
    if (m_bWatching || !m_doc.IsRefreshing())
        return;
    m_bWatching = true;
    m_elapsed.start();
    m_nRowsVersion = 0;
    m_nRowsDueMs = 0;
    qApp->installEventFilter(this);
    if (m_fnStarted)
        m_fnStarted();
    ShowProgress();
    m_timer.start(kProgressIntervalMs);
    // A refresh that ran on this thread (no thread could be had) is over
    // already: its outcome is taken now.
    OnTick();
}

void CRefreshWatch::OnTick() {
    if (!m_bWatching)
        return;
    std::optional<SRefreshOutcome> outcome;
    try {
        outcome = m_doc.TakeOutcome();
    } catch (const std::exception& error) {
        outcome = SRefreshOutcome{};
        outcome->state = SRefreshOutcome::EState::Failed;
        outcome->failure = error.what();
    }
    if (!outcome)
        return;
    m_timer.stop();
    m_bWatching = false;
    m_progressBar.hide();
    qApp->removeEventFilter(this);
    if (m_fnEnded)
        m_fnEnded(*outcome);
}

void CRefreshWatch::ShowProgress() {
    if (!m_bWatching)
        return;
    const std::uint64_t counted = m_doc.Progress();
    // The folder goes last: a long path is what the pane may cut.
    std::string text = std::to_string(counted) +
                       (counted == 1 ? " entry counted in " : " entries counted in ") +
                       ElapsedText(m_elapsed.elapsed()) + " (Esc stops)";
    if (const std::string folder = m_doc.ReadingFolder(); !folder.empty())
        text += "; reading " + EscapeName(folder);
    m_pane.SetMessageText(text);
    ShowRows();
    const std::uint64_t expected = m_doc.ExpectedCount();
    if (expected == 0) {
        m_progressBar.hide();
        return;
    }
    // The expected count is last time's, or the filesystem's: the folder may
    // have grown since, so the bar waits at 99% rather than claim the end.
    const double percent =
        std::min(99.0, 100.0 * static_cast<double>(counted) / static_cast<double>(expected));
    m_progressBar.setValue(static_cast<int>(percent));
    m_progressBar.show();
}

void CRefreshWatch::ShowRows() {
    if (!m_fnRows)
        return;
    const std::uint64_t version = m_doc.RowsSoFarVersion();
    if (version == 0 || version == m_nRowsVersion || m_elapsed.elapsed() < m_nRowsDueMs)
        return;
    QElapsedTimer took;
    took.start();
    const std::shared_ptr<const SListing> rows = m_doc.RowsSoFar();
    if (!rows)
        return;
    m_nRowsVersion = version;
    m_fnRows(rows);
    // A folder of many rows costs a copy, a sort and a new model each time:
    // the window spends at most a fifth of its time on them.
    m_nRowsDueMs = m_elapsed.elapsed() + 4 * took.elapsed();
}

bool CRefreshWatch::eventFilter(QObject* watched, QEvent* event) {
    (void)watched;
    if (!m_bWatching)
        return false;
    // While a refresh runs, the window takes no input but Esc (stop) and
    // closing it; painting goes on.
    if (IsGestureKey(EGesture::Stop, *event))
        m_doc.StopRefresh();
    return IsUserInput(*event);
}
