/*
 * Builds a read-only dialog from the gone entries of a listing's changes: a plain-text heading
 * giving the scan, how many entries are gone and their total size then, and a three-column table
 * with one row per entry. Rows keep the order of the changes' gone list, since nothing here sorts
 * them. With no changes object, the table is empty and the heading says nothing is gone.
 */
#include "ui/GoneDlg.h"

#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"
#include "ui/CutTextTips.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

CGoneDlg::CGoneDlg(std::shared_ptr<const SListing> shown, std::shared_ptr<const SListingChanges> changes,
                   const std::string& file, bool hasTimestamp, std::int64_t timestamp, QWidget* parent)
    : QDialog(parent), m_pShown(std::move(shown)), m_pChanges(std::move(changes)) {
    setObjectName("goneDlg");
    setWindowTitle("Gone Since Scan");
    auto* layout = new QVBoxLayout(this);
    m_pHeading = new QLabel(this);
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pHeading->setWordWrap(true);

    // The total is the sum of every gone entry's size, taken from the scan, not the disk.
    const std::size_t count = m_pChanges ? m_pChanges->gone.size() : 0;
    TByteCount total = 0;
    if (m_pChanges)
        for (const SGoneEntry& gone : m_pChanges->gone)
            total += gone.size;
    const std::string folder = m_pShown ? EscapeName(m_pShown->path) : std::string();
    const std::string scan =
        "the scan " + EscapeName(file) +
        (hasTimestamp ? " of " + FormatModifiedTime(timestamp) : std::string(" (undated)"));
    // The three cases, in order: a folder the older scan never held; nothing gone, which a null
    // changes object also reaches; otherwise a count. For example, 3 entries give "3 entries of
    // the scan X of <time> gone from Y, <total> then.", and 1 gives "1 entry" instead.
    std::string heading;
    if (m_pChanges && !m_pChanges->folderFound)
        heading = folder + " is not in " + scan + ": nothing can have gone from it.";
    else if (count == 0)
        heading = "Nothing in " + scan + " is gone from " + folder + ".";
    else
        heading = (count == 1 ? std::string("1 entry") : std::to_string(count) + " entries") + " of " + scan +
                  " gone from " + folder + ", " + FormatSize(total) + " then.";
    m_pHeading->setText(QString::fromStdString(heading));
    layout->addWidget(m_pHeading);

    // The row count is set up front, so that the loop below fills row i with entry i and adds no
    // rows.
    m_pTable = new QTableWidget(static_cast<int>(count), 3, this);
    m_pTable->setObjectName("goneTable");
    m_pTable->setHorizontalHeaderLabels({"Name", "Kind", "Size Then"});
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Cells too narrow for their text show the whole of it as a tip.
    CCutTextTips::Install(*m_pTable);
    for (std::size_t i = 0; i < count; ++i) {
        const SGoneEntry& gone = m_pChanges->gone[i];
        const int row = static_cast<int>(i);
        m_pTable->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(EscapeName(gone.name))));
        std::string kind = TreeKindName(gone.kind);
        // A mount point is named as one in the Kind column, after the tree kind's name.
        if (gone.mountPoint)
            kind += " (mount point)";
        m_pTable->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(kind)));
        auto* size = new QTableWidgetItem(QString::fromStdString(FormatSize(gone.size)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The size cell's tip carries the change text of the entry, beyond the bare size.
        size->setToolTip(QString::fromStdString(GoneChangeText(gone)));
        m_pTable->setItem(row, 2, size);
    }
    layout->addWidget(m_pTable);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 360);
}
