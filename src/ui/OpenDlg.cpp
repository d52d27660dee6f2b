#include "ui/OpenDlg.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::string ToPath(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

COpenDlg::COpenDlg(QWidget* pParent) : QFileDialog(pParent, "Open") {
    // The platform's own dialog cannot be told to take a folder and a file
    // alike; Qt's can, through accept().
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter("All Files (*)");
}

void COpenDlg::accept() {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && QFileInfo(files.front()).isDir()) {
        // Qt would go into the folder; here it is the choice.
        m_strChosen = ToPath(files.front());
        done(QDialog::Accepted);
        return;
    }
    QFileDialog::accept();
    if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
        m_strChosen = ToPath(selectedFiles().front());
}

std::optional<std::string> COpenDlg::Ask(QWidget* pParent, const std::string& startFolder) {
    COpenDlg dialog(pParent);
    const QString start =
        QFile::decodeName(QByteArray(startFolder.data(), static_cast<qsizetype>(startFolder.size())));
    if (!startFolder.empty() && QFileInfo(start).isDir())
        dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().empty())
        return std::nullopt;
    return dialog.Chosen();
}
