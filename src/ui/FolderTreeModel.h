#pragma once

// The tree pane's model: the folders of one walk's tree (CFolderTree), read
// where they lie. One top item, the walked folder itself; below each folder
// its sub-folders, largest first by the measure shown (the list's order:
// size key descending, then the names' bytes). A mount point and a folder
// that could not be read are leaves with a mark.
//
// Lazy, so that a tree of millions of folders costs nothing until it is
// looked at: a folder's children are gathered and sorted the first time a
// view asks for them (it does so when the folder is expanded), and only
// their order and names are kept (about 24 bytes a child shown). Nothing is
// copied from the tree; sizes and marks are read from it when painted.
//
// Not thread-safe: the window's thread only. The tree is a value that never
// changes; a delete makes a new version, and Matches() tells the owner that
// the model shows another and must be made anew.

#include "analysis/FolderTree.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum EColumn { NameColumn = 0, SizeColumn, ColumnCount };
    // The folder's index in the tree, as a uint.
    static constexpr int FolderRole = Qt::UserRole + 1;

    // tree: not null. rootPath: the walked folder's path, shown as the top
    // item's name. measure: which size the folders show and are sorted by.
    CFolderTreeModel(std::shared_ptr<const CFolderTree> tree, std::string rootPath, ESizeMeasure measure,
                     QObject* parent = nullptr);
    ~CFolderTreeModel() override;

    const std::shared_ptr<const CFolderTree>& Tree() const { return m_pTree; }
    ESizeMeasure Measure() const { return m_measure; }
    const std::string& RootPath() const { return m_strRootPath; }
    // Whether the model shows this very tree (the version a listing holds)
    // by this measure.
    bool Matches(const std::shared_ptr<const CFolderTree>& tree, ESizeMeasure measure) const;

    // The Name cell of folder, gathering the children of every folder above
    // it; invalid when the tree does not show it (removed, below a mount
    // point, no such folder).
    QModelIndex IndexOf(std::uint32_t folder) const;
    // The folders whose children were gathered (a view may have them
    // expanded), in no order.
    std::vector<std::uint32_t> GatheredFolders() const;
    // The folder of a cell; nullopt for an invalid index.
    std::optional<std::uint32_t> FolderOf(const QModelIndex& index) const;
    // What the pane shows as folder's size: as its row in its parent's list
    // would (a mount point 0).
    TByteCount FolderSize(std::uint32_t folder) const;

    // Show Growth: the Size column shows each compared folder's change
    // since an older scan instead of its size ("+1.2M", "-300k", "=",
    // "new"), oldOf being where each folder of the tree was in old
    // (MatchFolders); folders not compared show nothing. A null old shows
    // sizes again. The order stays by size.
    void ShowGrowth(std::shared_ptr<const CFolderTree> old, std::vector<std::uint32_t> oldOf);
    bool ShowsGrowth() const { return m_pGrowthOld != nullptr; }
    // What the Size column shows for folder.
    QString SizeText(std::uint32_t folder) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct SChild {
        std::uint32_t folder = 0;
        std::string_view name; // in the tree's own memory
    };
    const std::vector<SChild>& Children(std::uint32_t folder) const;
    bool IsLeaf(std::uint32_t folder) const;
    bool IsMountPoint(std::uint32_t folder) const;
    std::string_view Name(std::uint32_t folder) const;
    const QIcon& Icon(std::uint32_t folder) const;
    QString ToolTip(std::uint32_t folder) const;

    std::shared_ptr<const CFolderTree> m_pTree;
    std::string m_strRootPath;
    ESizeMeasure m_measure;
    // The tree's sums when the model was made: a delete changes them.
    TByteCount m_rootSize = 0;
    std::uint64_t m_rootItems = 0;
    // Gathered children, by folder, and each gathered folder's row.
    mutable std::unordered_map<std::uint32_t, std::vector<SChild>> m_children;
    mutable std::unordered_map<std::uint32_t, int> m_rows;
    // Show Growth: the older scan and where each folder was in it.
    std::shared_ptr<const CFolderTree> m_pGrowthOld;
    std::vector<std::uint32_t> m_oldOf;
    // Folder, marked folder, mount point; made when first shown.
    mutable std::array<QIcon, 3> m_icons;
};
