#include "shell/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

EMessageIcon ShownIcon(EMessageIcon icon) {
    return icon == EMessageIcon::None ? EMessageIcon::Exclamation : icon;
}

namespace {

QMessageBox::Icon ToQt(EMessageIcon icon) {
    switch (ShownIcon(icon)) {
    case EMessageIcon::Stop:
        return QMessageBox::Critical;
    case EMessageIcon::Question:
        return QMessageBox::Question;
    case EMessageIcon::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::Warning;
    }
}

} // namespace

EMessageAnswer CMessageBox::Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) {
    // The box is modal over its owner, so the owner takes no input until the
    // box is closed; it is deleted with the call even if the owner goes away.
    QPointer<QMessageBox> box = new QMessageBox(ToQt(icon), QString::fromLatin1(kMessageCaption), text,
                                                QMessageBox::NoButton, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(Qt::ApplicationModal);
    // Texts carry names from the disk; "<b>" in a file name is not markup.
    box->setTextFormat(Qt::PlainText);
    if (buttons == EMessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    const int result = box->exec();
    delete box.data();
    if (buttons == EMessageButtons::Ok) {
        return EMessageAnswer::Ok;
    }
    return result == QMessageBox::Yes ? EMessageAnswer::Yes : EMessageAnswer::No;
}

void CQtMessageBox::ShowMessage(const std::string& text) {
    m_boxes.Show(QString::fromStdString(text), EMessageButtons::Ok, EMessageIcon::None);
}
