/*
 * Builds the About dialog and keeps its two system figures current. The constructor lays out the
 * icon, the version line, a group with two value labels, the usage lines and the OK button, and it
 * puts a placeholder text in both value labels. Each showEvent calls UpdateSystemInfo, which asks
 * the stored memory query and the disk query about the stored folder. The static MemoryText and
 * DiskSpaceText turn those results into string-table text.
 */
#include "ui/AboutDlg.h"

#include "resources/Resources.h"
#include "resources/Version.h"
#include "shell/CommandIds.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Reads the bytes as Latin-1, one character per byte, with no UTF-8 decoding.
QString Latin(const char* text) {
    return QString::fromLatin1(text);
}

// Fills the "%lu" of a string-table entry; the figure is 64-bit, so free space
// beyond 4 GiB is shown in full.
QString WithNumber(QString format, std::uint64_t value) {
    // Replaces every "%lu" with the plain decimal figure, with no digit grouping; for example, a
    // value of 5000000 gives "5000000".
    return format.replace(QStringLiteral("%lu"), QString::number(value));
}

} // namespace

CAboutDlg::CAboutDlg(std::string strFolder, MemoryQuery memoryQuery, const IDiskQuery& diskQuery,
                     QWidget* pParent)
    : QDialog(pParent), m_strFolder(std::move(strFolder)), m_memoryQuery(std::move(memoryQuery)),
      m_diskQuery(diskQuery) {
    setWindowTitle(Latin(DialogText::kAboutCaption));

    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(DocumentIcon().pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignTop);
    auto* pVersion = new QLabel(Latin(DialogText::kAboutVersion) + Latin(kTavrinVersion), this);
    // Plain text, so the version is never read as rich text.
    pVersion->setTextFormat(Qt::PlainText);
    auto* pOk = new QPushButton(Latin(DialogText::kAboutOk), this);
    pOk->setDefault(true);
    // The object names let findChild locate the button and the two value labels.
    pOk->setObjectName(QStringLiteral("IDOK"));
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* pGroup = new QGroupBox(Latin(DialogText::kSystemInfo), this);
    // Both value labels keep the placeholder until the first show fills them.
    m_pDiskSpace = new QLabel(Latin(DialogText::kValuePlaceholder), pGroup);
    m_pDiskSpace->setObjectName(QStringLiteral("IDC_DISK_SPACE"));
    m_pDiskSpace->setTextFormat(Qt::PlainText);
    m_pPhysicalMem = new QLabel(Latin(DialogText::kValuePlaceholder), pGroup);
    m_pPhysicalMem->setObjectName(QStringLiteral("IDC_PHYSICAL_MEM"));
    auto* pGroupLayout = new QGridLayout(pGroup);
    pGroupLayout->addWidget(new QLabel(Latin(DialogText::kFreeDiskSpace), pGroup), 0, 0);
    pGroupLayout->addWidget(m_pDiskSpace, 0, 1);
    pGroupLayout->addWidget(new QLabel(Latin(DialogText::kFreeMemory), pGroup), 1, 0);
    pGroupLayout->addWidget(m_pPhysicalMem, 1, 1);
    // Any spare width goes to the value column, not to the captions.
    pGroupLayout->setColumnStretch(1, 1);
    pGroupLayout->setHorizontalSpacing(12);

    auto* pText = new QVBoxLayout;
    pText->addWidget(pVersion);
    pText->addSpacing(16);
    pText->addWidget(pGroup);
    pText->addSpacing(20);
    pText->addWidget(new QLabel(Latin(DialogText::kUsage), this));
    // There is one label per usage line, in the order of the table.
    for (const char* line : DialogText::kUsageLines)
        pText->addWidget(new QLabel(Latin(line), this));
    pText->addStretch(1);

    auto* pOkColumn = new QVBoxLayout;
    pOkColumn->addWidget(pOk);
    pOkColumn->addStretch(1);

    // Giving the dialog as parent installs this layout on it; the nested layouts added below
    // become its children.
    auto* pLayout = new QHBoxLayout(this);
    pLayout->addWidget(pIcon, 0, Qt::AlignTop);
    pLayout->addSpacing(8);
    pLayout->addLayout(pText, 1);
    pLayout->addSpacing(16);
    pLayout->addLayout(pOkColumn);
}

QString CAboutDlg::MemoryText(const std::optional<SMemoryStatus>& memory) {
    if (!memory)
        return LoadString(IDS_DISK_SPACE_UNAVAIL);
    // Integer division rounds down to whole KiB; for example, 3000000 bytes becomes 2929.
    return WithNumber(LoadString(IDS_PHYSICAL_MEM), memory->availableBytes / 1024);
}

QString CAboutDlg::DiskSpaceText(const std::optional<SDiskSpace>& space) {
    if (!space)
        return LoadString(IDS_DISK_SPACE_UNAVAIL);
    // The drive letter of the old format becomes the filesystem's mount point.
    QString mountPoint =
        QString::fromUtf8(space->mountPoint.data(), static_cast<qsizetype>(space->mountPoint.size()));
    // "%lu" is filled first, then every "%c" is replaced with the mount point, such as "/home".
    return WithNumber(LoadString(IDS_DISK_SPACE), space->freeBytes / 1024)
        .replace(QStringLiteral("%c"), mountPoint);
}

void CAboutDlg::UpdateSystemInfo() {
    // An empty memory function is treated as a failed query, so it is never called.
    m_pPhysicalMem->setText(MemoryText(m_memoryQuery ? m_memoryQuery() : std::nullopt));
    m_pDiskSpace->setText(DiskSpaceText(m_diskQuery.QueryDisk(m_strFolder)));
}

void CAboutDlg::showEvent(QShowEvent* pEvent) {
    // The figures are set before the base class shows the dialog, so each showing starts with
    // fresh values.
    UpdateSystemInfo();
    QDialog::showEvent(pEvent);
}
