#pragma once

// The list control on Qt: a table model over compact rows (no item object per
// cell) that implements the refresh's list interface, so the window shows
// listings through the very display step the tests drive.

#include "analysis/FolderWalker.h"
#include "analysis/ListControl.h"
#include "analysis/Listing.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelectionModel>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Columns: Name (left), Attr, Size and Modified (right). Column n shows
// sub-item n. A row added one by one keeps its place by name (bytes compared
// as unsigned, equal names after the ones already there) until a sort by key;
// after that, as after SetRows, a new row goes last until the list is emptied.
//
// Roles: DisplayRole is the readable text (a name through EscapeName, so a
// name that is not UTF-8 or holds controls never breaks or reverses the row);
// UserRole gives a name's exact bytes as a QByteArray; a row whose folders
// below could not all be read gets a marked icon and a tooltip saying how
// many, its texts unchanged. Not thread-safe: the window's thread only.
class CListingModel : public QAbstractTableModel, public IListControl {
    Q_OBJECT
  public:
    enum EColumn { NameColumn = 0, AttrColumn, SizeColumn, ModifiedColumn, ColumnCount };

    explicit CListingModel(QObject* parent = nullptr);
    ~CListingModel() override;

    // The selection the views share; the list interface's selection calls
    // read and write it.
    QItemSelectionModel* SelectionModel() const;

    // Called by EnsureVisible with a row that exists; the view that shows the
    // model scrolls it into view. May be empty.
    void SetEnsureVisibleHandler(std::function<void(int row)> handler);

    // The heading width in pixels of a column (280, 32, 128, 160).
    static int ColumnWidth(int column);

    // The tooltip of a row with count entries below that could not be read
    // in full (count > 0): folders not read to their end, entries whose
    // status could not be read.
    static QString UnreadableText(std::uint64_t count);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The listing the rows are, while they are exactly its rows in its order
    // (since SetRows, with no row added, changed or moved since); null
    // otherwise. Commands that act on rows take them from here, with the
    // listing's folder and each row's identity, never from texts read back.
    const std::shared_ptr<const SListing>& Shown() const { return m_pShown; }
    // The selected rows in row order: indexes into Shown()->rows. Empty when
    // nothing is selected or nothing is shown.
    std::vector<std::size_t> SelectedRows() const;

    // IListControl
    void DeleteAllItems() override;
    bool SetRows(const std::shared_ptr<const SListing>& listing) override;
    int InsertItem(int index, const std::string& text, std::intptr_t param) override;
    bool SetItemText(int row, int subItem, const std::string& text) override;
    void SortItems(CompareFunction compare, std::intptr_t sortParam) override;
    void EnsureVisible(int row) override;
    void SelectAndFocus(int row) override;
    int GetNextSelected(int start) const override;
    std::string GetItemText(int row, int subItem) const override;
    std::intptr_t GetItemData(int row) const override;
    int GetItemCount() const override;

  private:
    static constexpr std::uint32_t kComputedTexts = UINT32_MAX;

    // One row: the walker's entry (its name in m_strNames) and either texts
    // computed from the entry (a row of SetRows) or texts set one by one.
    struct SRow {
        SFolderEntry entry;
        std::intptr_t param = 0;
        std::uint32_t texts = kComputedTexts; // index into m_texts
    };

    std::string_view Name(const SRow& row) const;
    std::string SubItemText(const SRow& row, int subItem) const;
    const QIcon& RowIcon(const SRow& row) const;
    bool IsValidRow(int row) const;

    QItemSelectionModel* m_pSelection;
    std::shared_ptr<const SListing> m_pShown;
    std::function<void(int)> m_fnEnsureVisible;
    std::vector<SRow> m_rows;
    std::string m_strNames;
    std::vector<std::array<std::string, 3>> m_texts;
    bool m_bNameOrder = true;
    // Folder, file, and both with the unreadable mark; made when first shown.
    mutable std::array<QIcon, 4> m_icons;
};
