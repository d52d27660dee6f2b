/*
 * Asks for a disk or path in a modal dialog with one line edit, OK and Cancel, and returns the
 * answer as bytes. The constructor keeps both the given bytes and their UTF-8 decoding. Path
 * compares the edit's text with that decoding to choose between the original bytes and the edit's
 * UTF-8. Ask builds, runs and reads the dialog in one call.
 */
#include "ui/SelectDiskDlg.h"

#include "resources/Resources.h"
#include "shell/CommandIds.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Decoding invalid UTF-8 may replace bytes, so the decoded text is kept to spot an untouched edit.
CSelectDiskDlg::CSelectDiskDlg(std::string strPath, QWidget* pParent)
    : QDialog(pParent), m_strInitial(std::move(strPath)),
      m_strInitialShown(QString::fromUtf8(m_strInitial.data(), static_cast<qsizetype>(m_strInitial.size()))) {
    setWindowTitle(QString::fromLatin1(DialogText::kSelectDiskCaption));

    auto* pLabel = new QLabel(QString::fromLatin1(DialogText::kDiskPath), this);
    m_pEdit = new QLineEdit(m_strInitialShown, this);
    m_pEdit->setObjectName(QStringLiteral("IDC_PATH"));
    m_pEdit->setMinimumWidth(480);
    pLabel->setBuddy(m_pEdit);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOk =
        pButtons->addButton(QString::fromLatin1(DialogText::kOk), QDialogButtonBox::AcceptRole);
    QPushButton* pCancel =
        pButtons->addButton(QString::fromLatin1(DialogText::kCancel), QDialogButtonBox::RejectRole);
    // As the default button, OK is pressed by Enter in the edit.
    pOk->setDefault(true);
    pOk->setObjectName(QStringLiteral("IDOK"));
    pCancel->setObjectName(QStringLiteral("IDCANCEL"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pExplanation = new QLabel(QString::fromLatin1(DialogText::kSelectDiskExplanation), this);
    pExplanation->setWordWrap(true);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pLabel, 0, 0);
    pLayout->addWidget(m_pEdit, 0, 1);
    // Row 0 holds label and edit, row 1 the buttons at the left, and row 2 the wrapped explanation
    // across both columns.
    pLayout->addWidget(pButtons, 1, 0, 1, 2, Qt::AlignLeft);
    pLayout->addWidget(pExplanation, 2, 0, 1, 2);
    pLayout->setColumnStretch(1, 1);

    // The edit comes first in the tab order and takes the focus on opening,
    // with its text selected so that typing replaces it.
    setTabOrder(m_pEdit, pOk);
    setTabOrder(pOk, pCancel);
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

std::string CSelectDiskDlg::Path() const {
    QString text = m_pEdit->text();
    // Example: bytes that decode with a replacement character come back as given while the edit is
    // unchanged, not as the replacement's UTF-8.
    if (text == m_strInitialShown)
        return m_strInitial;
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::optional<std::string> CSelectDiskDlg::Ask(const std::string& strPath, QWidget* pParent) {
    CSelectDiskDlg dlg(strPath, pParent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Path();
}
