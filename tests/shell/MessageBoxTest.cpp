/*
 * Checks CMessageBox, which shows real QMessageBox dialogs, and CQtMessageBox, which passes the
 * analysis' message on to an IMessageBoxes. Because Show blocks in a modal loop, ShowAndPress
 * queues a zero-delay timer that runs inside that loop. The timer records how the active modal box
 * looks into SSeen and then closes it with a button or Esc, and the answer Show returns is
 * compared afterwards. A table maps each pair of EMessageButtons and EMessageIcon to the Qt icon,
 * buttons and default button expected.
 */
#include "shell/MessageBox.h"
#include "RecordingMessageBoxes.h"
#include "WindowFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the box looked like while it was up.
struct SSeen {
    // Stays false when the timer found no modal QMessageBox, so a test asserts it before trusting
    // the other fields.
    bool found = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* owner = nullptr;
    bool modal = false;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows a box through CMessageBox and closes it from inside its modal loop by
// pressing `press` (or Esc when press is NoButton).
EMessageAnswer ShowAndPress(const QString& text, EMessageButtons buttons, EMessageIcon icon,
                            QMessageBox::StandardButton press, SSeen& seen) {
    // A zero-delay single shot fires only once an event loop runs; here that first happens in the
    // box's modal loop inside Show, so the box is already up.
    QTimer::singleShot(0, [&] {
        // The dialog Show opened is the active modal widget; if that is not a QMessageBox, nothing
        // is recorded or pressed.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->icon(),
                box->standardButtons(),
                box->standardButton(box->defaultButton()),
                box->parentWidget(),
                box->isModal(),
                box->textFormat()};
        if (press == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Clicking ends the modal loop, so Show returns with the answer for that button.
            box->button(press)->click();
        }
    });
    CMessageBox boxes;
    return boxes.Show(text, buttons, icon);
}

TEST(MessageBoxTest, BoxHasCaptionIconButtonsAndOwner) {
    QMainWindow window;
    window.show();
    // The window has to be active because each case expects the box to have it as its owner.
    ASSERT_TRUE(ActivateWindow(window));

    struct SCase {
        EMessageButtons buttons;
        EMessageIcon icon;
        QMessageBox::Icon shownIcon;
        QMessageBox::StandardButtons shownButtons;
        QMessageBox::StandardButton defaultButton;
    };
    // Worked mapping: both None and Exclamation are shown as Warning, Stop as Critical, and YesNo
    // defaults to Yes. Each case presses its own default button to close the box.
    const std::vector<SCase> cases = {
        {EMessageButtons::Ok, EMessageIcon::Stop, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
        {EMessageButtons::Ok, EMessageIcon::None, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok},
        {EMessageButtons::YesNo, EMessageIcon::None, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes},
        {EMessageButtons::YesNo, EMessageIcon::Question, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {EMessageButtons::Ok, EMessageIcon::Information, QMessageBox::Information, QMessageBox::Ok,
         QMessageBox::Ok},
        {EMessageButtons::Ok, EMessageIcon::Exclamation, QMessageBox::Warning, QMessageBox::Ok,
         QMessageBox::Ok},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon));
        // Closing a box gives the activation back only on a real desktop.
        QApplication::setActiveWindow(&window);
        SSeen seen;
        // The text holds markup next to a path, and the box must show it verbatim as plain text.
        ShowAndPress("Delete /tmp/<b>a</b>?", c.buttons, c.icon, c.defaultButton, seen);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.caption, "tavrin");
        EXPECT_EQ(seen.text, "Delete /tmp/<b>a</b>?");
        EXPECT_EQ(seen.format, Qt::PlainText) << "a name is never markup";
        EXPECT_EQ(seen.icon, c.shownIcon);
        EXPECT_EQ(seen.buttons, c.shownButtons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(seen.owner, &window);
        EXPECT_TRUE(seen.modal);
    }
}

TEST(MessageBoxTest, AnswersFollowTheButtonPressed) {
    SSeen seen;
    EXPECT_EQ(ShowAndPress("q", EMessageButtons::YesNo, EMessageIcon::Question, QMessageBox::Yes, seen),
              EMessageAnswer::Yes);
    EXPECT_EQ(ShowAndPress("q", EMessageButtons::YesNo, EMessageIcon::Question, QMessageBox::No, seen),
              EMessageAnswer::No);
    // Closing a question without choosing is a No, never a Yes.
    EXPECT_EQ(ShowAndPress("q", EMessageButtons::YesNo, EMessageIcon::Question, QMessageBox::NoButton, seen),
              EMessageAnswer::No);
    EXPECT_EQ(ShowAndPress("i", EMessageButtons::Ok, EMessageIcon::Stop, QMessageBox::Ok, seen),
              EMessageAnswer::Ok);
    EXPECT_TRUE(seen.found);
}

// The analysis' only message reaches the user as an OK box with the
// exclamation mark, its UTF-8 text intact.
TEST(MessageBoxTest, AnalysisMessageIsAnOkBoxWithExclamation) {
    CRecordingMessageBoxes boxes;
    // The wrapper forwards to the recorder. ShowMessage takes UTF-8 bytes, and the expected text
    // is their fromUtf8 decoding, so a multibyte sequence arrives intact.
    CQtMessageBox message(boxes);
    message.ShowMessage("unable to get true cluster size \xc3\xa9");
    ASSERT_EQ(boxes.m_boxes.size(), 1u);
    EXPECT_EQ(boxes.m_boxes[0].text, QString::fromUtf8("unable to get true cluster size \xc3\xa9"));
    EXPECT_EQ(boxes.m_boxes[0].buttons, EMessageButtons::Ok);
    EXPECT_EQ(ShownIcon(boxes.m_boxes[0].icon), EMessageIcon::Exclamation);
}

} // namespace
