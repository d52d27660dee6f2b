#pragma once

#include <QFileDialog>

#include <optional>
#include <string>

// The "Open" dialog. A folder is what this program lists, so a folder is
// chosen as readily as a file: Open on a folder (highlighted in the list, or
// its name or path typed) takes that folder, while a double click or Enter
// in the list still goes into it. A file is taken as usual (the program
// reads it as a scan, whatever its name).
class COpenDlg : public QFileDialog {
    Q_OBJECT

  public:
    explicit COpenDlg(QWidget* pParent = nullptr);

    // The path chosen on Open, as bytes; empty before.
    const std::string& Chosen() const { return m_strChosen; }

    // Shows the dialog modally, in startFolder when it names a folder (the
    // process's current folder otherwise): the path chosen, nullopt on
    // Cancel.
    static std::optional<std::string> Ask(QWidget* pParent = nullptr, const std::string& startFolder = {});

  public slots:
    void accept() override;

  private:
    std::string m_strChosen;
};
