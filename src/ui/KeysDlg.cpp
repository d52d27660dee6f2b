#include "ui/KeysDlg.h"

#include "resources/Resources.h"
#include "shell/CommandIds.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

CKeysDlg::CKeysDlg(QWidget* pParent) : QDialog(pParent), m_pTable(new QTableWidget(this)) {
    setObjectName("keysPage");
    setWindowTitle(CommandTip(ID_HELP_KEYS));
    const std::vector<SKeyGuideLine> lines = KeyGuide();
    m_pTable->setColumnCount(2);
    m_pTable->setRowCount(static_cast<int>(lines.size()));
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("Key or mouse"), QStringLiteral("Does")});
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const SKeyGuideLine& line = lines[static_cast<std::size_t>(row)];
        auto* keys = new QTableWidgetItem(line.keys);
        auto* what = new QTableWidgetItem(line.what);
        // A long text is cut at the column's edge: the whole of it on resting.
        what->setToolTip(line.what);
        m_pTable->setItem(row, 0, keys);
        m_pTable->setItem(row, 1, what);
    }
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setWordWrap(true);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    // Wrapped lines take the height they need at the width the page has.
    connect(m_pTable->horizontalHeader(), &QHeaderView::sectionResized, m_pTable,
            &QTableWidget::resizeRowsToContents);
    if (!lines.empty())
        m_pTable->setCurrentCell(0, 0);

    // Esc shuts the page as it does every dialog; so does Close.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTable);
    layout->addWidget(buttons);
    resize(720, 560);
}

CKeysDlg& CKeysDlg::ShowFor(QWidget& owner) {
    CKeysDlg* page = owner.findChild<CKeysDlg*>(QString(), Qt::FindDirectChildrenOnly);
    if (!page)
        page = new CKeysDlg(&owner);
    page->show();
    // A menu item asks for the page while its menu is still open, and the
    // menu gives the window back its focus as it closes: the page takes the
    // keyboard once that is over.
    QTimer::singleShot(0, page, [page] {
        page->raise();
        page->activateWindow();
        page->m_pTable->setFocus(Qt::ActiveWindowFocusReason);
    });
    return *page;
}
