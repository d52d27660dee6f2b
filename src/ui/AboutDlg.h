#pragma once

#include "analysis/DiskQuery.h"
#include "platform/MemoryQuery.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;

// The About box: name and version, the usage hints and two live figures,
// the available memory and the free space of the filesystem that holds a
// given folder (the process's current folder, as the caller passes it).
class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    using MemoryQuery = std::function<std::optional<SMemoryStatus>()>;

    // The queries are asked afresh each time the box is shown; diskQuery must
    // outlive the dialog.
    CAboutDlg(std::string strFolder, MemoryQuery memoryQuery, const IDiskQuery& diskQuery,
              QWidget* pParent = nullptr);

    // Queries both figures and sets their texts: "<MemAvailable / 1024> KB",
    // "<free bytes / 1024> KB Free on <mount point>:", "Unavailable" where a
    // query fails. Runs on every show.
    void UpdateSystemInfo();

    // The texts for the two fields, from the query results.
    static QString MemoryText(const std::optional<SMemoryStatus>& memory);
    static QString DiskSpaceText(const std::optional<SDiskSpace>& space);

  protected:
    void showEvent(QShowEvent* pEvent) override;

  private:
    std::string m_strFolder;
    MemoryQuery m_memoryQuery;
    const IDiskQuery& m_diskQuery;
    QLabel* m_pDiskSpace = nullptr;
    QLabel* m_pPhysicalMem = nullptr;
};
