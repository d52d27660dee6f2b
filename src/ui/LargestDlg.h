#pragma once

// The largest files anywhere below a listed folder, read from the walk's
// tree at once: a table of Size and Path (relative to the folder, escaped
// as names are shown), largest first. Choosing a file (double click, Enter)
// asks the window to show it in its folder; the dialog stays open so that
// the next one can be chosen.

#include "analysis/LargestFiles.h"
#include "analysis/Listing.h"

#include <QDialog>

#include <cstddef>
#include <memory>
#include <vector>

class QLabel;
class QTableWidget;

class CLargestDlg : public QDialog {
    Q_OBJECT
  public:
    // How many files the window's command lists.
    static constexpr std::size_t kCount = 100;

    // shown: the listing whose folder is ranked; it must have a tree.
    CLargestDlg(std::shared_ptr<const SListing> shown, std::size_t count, QWidget* parent = nullptr);

    // The listing the files were read from, and the files, largest first.
    const std::shared_ptr<const SListing>& Listing() const { return m_pShown; }
    const std::vector<SLargeFile>& Files() const { return m_files; }
    QTableWidget& Table() const { return *m_pTable; }
    QLabel& Heading() const { return *m_pHeading; }

  signals:
    // The user chose Files()[index].
    void FileChosen(int index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ChooseCurrent();

    std::shared_ptr<const SListing> m_pShown;
    std::vector<SLargeFile> m_files;
    QLabel* m_pHeading = nullptr;
    QTableWidget* m_pTable = nullptr;
};
