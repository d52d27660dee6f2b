#pragma once

// The list control on Qt: a table model over compact rows (no item object per
// cell) that implements the refresh's list interface, so the window shows
// listings through the very display step the tests drive.

#include "analysis/ListControl.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>

class CListingModel : public QAbstractTableModel, public IListControl {
    Q_OBJECT
  public:
    explicit CListingModel(QObject* parent = nullptr);
    ~CListingModel() override;

    // The selection the views share; the list interface's selection calls
    // read and write it.
    QItemSelectionModel* SelectionModel() const;
};
