#pragma once

// Message boxes the way the program has always shown them: the caption is the
// application's name "tavrin", the owner is the active window and takes no
// input while the box is up, and a box given no icon shows the exclamation
// mark. Everything that asks the user goes through IMessageBoxes, so that
// tests answer with a recording fake instead of a modal loop.

#include "analysis/ListingRefresh.h"

#include <QString>

enum class EMessageButtons { Ok, YesNo };
enum class EMessageIcon { None, Stop, Exclamation, Question, Information };
enum class EMessageAnswer { Ok, Yes, No };

class IMessageBoxes {
  public:
    virtual ~IMessageBoxes() = default;
    // Shows text with the buttons (Yes is the default of Yes/No) and returns
    // the answer once the user has closed the box. Closing a Yes/No box
    // without choosing answers No.
    virtual EMessageAnswer Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) = 0;
};

// The icon a box actually shows: the one asked for, the exclamation mark
// when none was given.
EMessageIcon ShownIcon(EMessageIcon icon);

// The caption of every box.
inline constexpr const char* kMessageCaption = "tavrin";

// IMessageBoxes on QMessageBox, modal over QApplication::activeWindow() (or
// ownerless when no window is active).
class CMessageBox : public IMessageBoxes {
  public:
    EMessageAnswer Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) override;
};

// The analysis' message box (OK, no icon given, so the exclamation mark) on
// top of any IMessageBoxes. The text is UTF-8.
class CQtMessageBox : public IMessageBox {
  public:
    explicit CQtMessageBox(IMessageBoxes& boxes) : m_boxes(boxes) {}
    void ShowMessage(const std::string& text) override;

  private:
    IMessageBoxes& m_boxes;
};
