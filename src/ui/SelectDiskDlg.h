#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

// The "Select disk" dialog: one edit for a disk or a path, pre-filled and
// focused, OK (the default button) and Cancel.
class CSelectDiskDlg : public QDialog {
    Q_OBJECT

  public:
    // strPath is the text the edit starts with; it is bytes, not necessarily UTF-8.
    explicit CSelectDiskDlg(std::string strPath, QWidget* pParent = nullptr);

    // The text as it stands, exactly as typed (not trimmed, may be empty). While
    // the shown text is still the pre-filled one, the pre-filled bytes themselves,
    // so a path that is not valid UTF-8 comes back unchanged.
    std::string Path() const;

    // Shows the dialog modally: the text on OK, nullopt on Cancel, Esc or close.
    static std::optional<std::string> Ask(const std::string& strPath, QWidget* pParent = nullptr);

  private:
    std::string m_strInitial;
    QString m_strInitialShown;
    QLineEdit* m_pEdit = nullptr;
};
