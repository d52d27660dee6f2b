#pragma once

#include <QDialog>

class QTableWidget;

// Help, Keys and Mouse: every key of the window and what the mouse does, a
// line each, from the same table the window takes its keys from
// (KeyGuide), so that the page cannot tell of a key the window lacks. It
// stays open beside the window, which goes on answering; Esc or Close
// shuts it.
class CKeysDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CKeysDlg(QWidget* pParent = nullptr);

    // The page's lines: the keys or gesture in column 0, what it does in 1.
    QTableWidget& Table() { return *m_pTable; }

    // Shows the page of owner's window, made on first use, and brings it to
    // the front with the keyboard in its lines.
    static CKeysDlg& ShowFor(QWidget& owner);

  private:
    QTableWidget* m_pTable;
};
