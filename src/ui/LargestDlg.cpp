/*
 * Ranks the largest files below a listed folder on a worker thread while the dialog stays live.
 * The constructor starts the search and a 100 ms timer. Each tick turns the shared count of
 * entries seen into a percentage; the worker's end queues one more tick, which takes the result,
 * drops the worker and fills the table. StopSearch or the destructor sets the shared stop flag and
 * drops the worker before any member it reads goes away. Enter or a double click emits FileChosen
 * with the row, which is also the index into Files().
 */
#include "ui/LargestDlg.h"

#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"
#include "ui/CutTextTips.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <string>

namespace {

// How often the progress bar follows the search.
constexpr int kSearchTickMs = 100;

} // namespace

CLargestDlg::CLargestDlg(std::shared_ptr<const SListing> shown, std::size_t count, QWidget* parent)
    : QDialog(parent), m_pShown(std::move(shown)) {
    setObjectName("largestDlg");
    setWindowTitle("Largest Files");

    auto* layout = new QVBoxLayout(this);
    m_pHeading = new QLabel(this);
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pHeading->setWordWrap(true);
    layout->addWidget(m_pHeading);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("largestProgress");
    m_pProgress->setRange(0, 100);
    layout->addWidget(m_pProgress);

    m_pTable = new QTableWidget(0, 2, this);
    m_pTable->setObjectName("largestTable");
    m_pTable->setHorizontalHeaderLabels({"Size", "Path"});
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->installEventFilter(this);
    CCutTextTips::Install(*m_pTable);
    // The bounds check keeps a double click from emitting before results exist or on a row past
    // the files.
    connect(m_pTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_files.size())
            emit FileChosen(row);
    });
    layout->addWidget(m_pTable);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Enter belongs to the table: it chooses a file, it does not close.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 480);

    // With no listing or no tree, no search runs. ShowFiles then reports "No files below" the
    // folder, with an empty folder name when there is no listing.
    if (!m_pShown || !m_pShown->tree) {
        ShowFiles();
        return;
    }
    m_pHeading->setText(QString::fromStdString("Looking for the largest files below " +
                                               EscapeName(m_pShown->path) + "... Esc stops."));
    // The folder's entry count is the denominator for the progress bar.
    m_nTotal = m_pShown->tree->Folder(m_pShown->treeFolder).items;
    connect(&m_timer, &QTimer::timeout, this, &CLargestDlg::OnSearchTick);
    m_timer.start(kSearchTickMs);
    // The listing held by the dialog keeps the tree alive while the search
    // reads it. The worker wakes the dialog through a queued call, which
    // Qt drops once the dialog is gone.
    const std::shared_ptr<const SListing> listing = m_pShown;
    m_pSearch = std::make_unique<CWorkerRun<std::vector<SLargeFile>>>(
        [this, listing, count] {
            // Running out of memory ends the search with no files, which ShowFiles reports as no
            // files below the folder.
            try {
                // The search gets pointers to m_stop, which StopSearch sets, and to m_counted,
                // which each tick reads for the bar.
                return LargestFiles(*listing->tree, listing->treeFolder, count, listing->measure, &m_stop,
                                    &m_counted);
            } catch (const std::bad_alloc&) {
                return std::vector<SLargeFile>();
            }
        },
        [this] { QMetaObject::invokeMethod(this, &CLargestDlg::OnSearchTick, Qt::QueuedConnection); });
}

CLargestDlg::~CLargestDlg() {
    // The worker's lambda captures this, so it has to end before the members it reads are
    // destroyed.
    StopSearch();
}

void CLargestDlg::StopSearch() {
    if (!m_pSearch)
        return;
    // The flag is set before the reset, so that the wait in the reset can end early instead of
    // lasting until the search runs out.
    m_stop.store(true, std::memory_order_relaxed);
    m_pSearch.reset(); // waits for the thread
    m_timer.stop();
    m_pProgress->hide();
    // ShowFiles is not called, so the table stays empty and Files() returns nothing.
    m_pHeading->setText("The search for the largest files was stopped.");
}

void CLargestDlg::OnSearchTick() {
    // Both the timer and the queued call from the worker land here, so a tick after the result was
    // taken or after a stop does nothing.
    if (!m_pSearch)
        return;
    if (!m_pSearch->Done()) {
        const std::uint64_t counted = m_counted.load(std::memory_order_relaxed);
        // For example, 250 counted of 1000 gives 25. A count past the total is capped at 100, and
        // a total of 0 is treated as 1 so nothing divides by zero.
        const std::uint64_t total = std::max<std::uint64_t>(m_nTotal, 1);
        m_pProgress->setValue(static_cast<int>(std::min<std::uint64_t>(counted, total) * 100 / total));
        return;
    }
    // The result is taken before the worker is dropped, since the result lives in the worker.
    m_files = m_pSearch->Take();
    m_pSearch.reset();
    m_timer.stop();
    ShowFiles();
    emit SearchEnded();
}

void CLargestDlg::ShowFiles() {
    m_pProgress->hide();
    const std::string folder = m_pShown ? EscapeName(m_pShown->path) : std::string();
    const std::string walked = m_pShown ? FormatModifiedTime(m_pShown->walkedAt) : std::string();
    std::string heading;
    // One file reads "The largest file below X", and 7 read "The 7 largest files below X"; the
    // walk time and the measure follow.
    if (m_files.empty())
        heading = "No files below " + folder + ".";
    else
        heading = "The " +
                  (m_files.size() == 1 ? std::string("largest file")
                                       : std::to_string(m_files.size()) + " largest files") +
                  " below " + folder;
    // The walk time is left out when there is no listing.
    if (!walked.empty())
        heading += " (walked " + walked + ")";
    if (m_pShown && m_pShown->measure == ESizeMeasure::Allocated)
        heading += ", by allocated size";
    heading += ". Double click or Enter shows a file in its folder.";
    m_pHeading->setText(QString::fromStdString(heading));

    m_pTable->setRowCount(static_cast<int>(m_files.size()));
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const int row = static_cast<int>(i);
        auto* size = new QTableWidgetItem(QString::fromStdString(FormatSize(m_files[i].size)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_pTable->setItem(row, 0, size);
        m_pTable->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(EscapeName(m_files[i].path))));
    }
    // Only the size column is fitted to its text; the path column takes the rest as the last,
    // stretched section.
    m_pTable->resizeColumnToContents(0);
    if (!m_files.empty())
        m_pTable->setCurrentCell(0, 0);
}

void CLargestDlg::ChooseCurrent() {
    // With no current row, currentRow is -1 and nothing is emitted.
    const int row = m_pTable->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < m_files.size())
        emit FileChosen(row);
}

bool CLargestDlg::eventFilter(QObject* watched, QEvent* event) {
    // Accepting ShortcutOverride stops a shortcut on Enter from firing before the table sees the
    // key. Only the KeyPress that follows chooses, so one press emits once.
    if (watched == m_pTable &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter here is the table's, never the main window's key for
            // a new window.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                ChooseCurrent();
            return true;
        }
    }
    // Every other event, and every object other than the table, goes on to the dialog's usual
    // handling.
    return QDialog::eventFilter(watched, event);
}
