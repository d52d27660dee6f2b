#pragma once

// The entries of a compared folder that the older scan had and the disk has
// no more: a table of Name, Kind and Size then, largest first. They are no
// rows of the list (nothing is there to act on), so they are only shown
// here, read-only.

#include "analysis/Listing.h"
#include "analysis/ScanCompare.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QTableWidget;

class CGoneDlg : public QDialog {
    Q_OBJECT
  public:
    // changes: of shown, since the older scan made at timestamp (hasTimestamp
    // false: an undated scan) and read from file.
    CGoneDlg(std::shared_ptr<const SListing> shown, std::shared_ptr<const SListingChanges> changes,
             const std::string& file, bool hasTimestamp, std::int64_t timestamp, QWidget* parent = nullptr);

    const std::shared_ptr<const SListing>& Listing() const { return m_pShown; }
    QTableWidget& Table() const { return *m_pTable; }
    QLabel& Heading() const { return *m_pHeading; }

  private:
    std::shared_ptr<const SListing> m_pShown;
    std::shared_ptr<const SListingChanges> m_pChanges;
    QLabel* m_pHeading = nullptr;
    QTableWidget* m_pTable = nullptr;
};
