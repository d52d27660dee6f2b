#include "ui/LargestDlg.h"

#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>

CLargestDlg::CLargestDlg(std::shared_ptr<const SListing> shown, std::size_t count, QWidget* parent)
    : QDialog(parent), m_pShown(std::move(shown)) {
    setObjectName("largestDlg");
    setWindowTitle("Largest Files");
    if (m_pShown && m_pShown->tree)
        m_files = LargestFiles(*m_pShown->tree, m_pShown->treeFolder, count, m_pShown->measure);

    auto* layout = new QVBoxLayout(this);
    m_pHeading = new QLabel(this);
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pHeading->setWordWrap(true);
    const std::string folder = m_pShown ? EscapeName(m_pShown->path) : std::string();
    const std::string walked = m_pShown ? FormatModifiedTime(m_pShown->walkedAt) : std::string();
    std::string heading;
    if (m_files.empty())
        heading = "No files below " + folder + ".";
    else
        heading = "The " +
                  (m_files.size() == 1 ? std::string("largest file")
                                       : std::to_string(m_files.size()) + " largest files") +
                  " below " + folder;
    if (!walked.empty())
        heading += " (walked " + walked + ")";
    if (m_pShown && m_pShown->measure == ESizeMeasure::Allocated)
        heading += ", by allocated size";
    heading += ". Double click or Enter shows a file in its folder.";
    m_pHeading->setText(QString::fromStdString(heading));
    layout->addWidget(m_pHeading);

    m_pTable = new QTableWidget(static_cast<int>(m_files.size()), 2, this);
    m_pTable->setObjectName("largestTable");
    m_pTable->setHorizontalHeaderLabels({"Size", "Path"});
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const int row = static_cast<int>(i);
        auto* size = new QTableWidgetItem(QString::fromStdString(FormatSize(m_files[i].size)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_pTable->setItem(row, 0, size);
        m_pTable->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(EscapeName(m_files[i].path))));
    }
    m_pTable->resizeColumnToContents(0);
    if (!m_files.empty())
        m_pTable->setCurrentCell(0, 0);
    m_pTable->installEventFilter(this);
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
}

void CLargestDlg::ChooseCurrent() {
    const int row = m_pTable->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < m_files.size())
        emit FileChosen(row);
}

bool CLargestDlg::eventFilter(QObject* watched, QEvent* event) {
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
    return QDialog::eventFilter(watched, event);
}
