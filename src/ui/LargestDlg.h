#pragma once

// The largest files anywhere below a listed folder, read from the walk's
// tree: a table of Size and Path (relative to the folder, escaped as names
// are shown), largest first. The search runs on a thread of its own with a
// progress bar, so that the window goes on; Esc or Close stops it at once
// and closes the dialog. Choosing a file (double click, Enter) asks the
// window to show it in its folder; the dialog stays open so that the next
// one can be chosen.

#include "analysis/LargestFiles.h"
#include "analysis/Listing.h"
#include "commands/WorkerRun.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QTableWidget;

class CLargestDlg : public QDialog {
    Q_OBJECT
  public:
    // How many files the window's command lists.
    static constexpr std::size_t kCount = 100;

    // shown: the listing whose folder is ranked; it must have a tree. The
    // search starts at once.
    CLargestDlg(std::shared_ptr<const SListing> shown, std::size_t count, QWidget* parent = nullptr);
    // Stops the search and waits for its thread.
    ~CLargestDlg() override;

    // Whether the search still runs.
    bool IsSearching() const { return m_pSearch != nullptr; }
    // Stops the search and waits for its thread; the table stays empty.
    void StopSearch();

    // The listing the files were read from, and the files, largest first
    // (none until the search has ended).
    const std::shared_ptr<const SListing>& Listing() const { return m_pShown; }
    const std::vector<SLargeFile>& Files() const { return m_files; }
    QTableWidget& Table() const { return *m_pTable; }
    QLabel& Heading() const { return *m_pHeading; }

  signals:
    // The user chose Files()[index].
    void FileChosen(int index);
    // The search ended and its files are in the table.
    void SearchEnded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ChooseCurrent();
    void OnSearchTick();
    void ShowFiles();

    std::shared_ptr<const SListing> m_pShown;
    std::vector<SLargeFile> m_files;
    QLabel* m_pHeading = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QTableWidget* m_pTable = nullptr;
    QTimer m_timer;
    std::uint64_t m_nTotal = 0; // entries below the folder, for the progress bar
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_counted{0};
    // Last: it reads everything above, and is ended before any of it goes.
    std::unique_ptr<CWorkerRun<std::vector<SLargeFile>>> m_pSearch;
};
