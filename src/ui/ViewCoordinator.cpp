#include "ui/ViewCoordinator.h"

#include "analysis/LargestFiles.h"
#include "analysis/NameText.h"
#include "commands/TavrinDoc.h"
#include "shell/FailureReport.h"
#include "ui/FolderTreeModel.h"
#include "ui/FrameBuilder.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/MainFrame.h"
#include "ui/TavrinView.h"
#include "ui/TreemapView.h"

#include <QItemSelectionModel>
#include <QLayout>
#include <QScreen>
#include <QSplitter>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

CViewCoordinator::CViewCoordinator(CTavrinDoc& doc, CMainFrame& frame, IMessageBoxes& boxes,
                                   const SFramePanes& panes, QObject* parent)
    : QObject(parent), m_doc(doc), m_frame(frame), m_boxes(boxes), m_pSplitter(panes.splitter),
      m_pListSplitter(panes.listSplitter), m_pTreeView(panes.treeView), m_pListView(panes.listView),
      m_pTreemap(panes.treemap) {
    connect(m_pTreeView, &CLeftView::FolderChosen, this, &CViewCoordinator::OnTreeFolderChosen);
    connect(m_pListView->Model().SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CViewCoordinator::OutlineSelection);
    connect(m_pTreeView, &CLeftView::CurrentFolderChanged, this, &CViewCoordinator::OutlineSelection);
    connect(m_pTreemap, &CTreemapView::TileClicked, this, &CViewCoordinator::OnTreemapClicked);
    connect(m_pTreemap, &CTreemapView::TileDoubleClicked, this, &CViewCoordinator::OnTreemapDoubleClicked);
    connect(m_pTreemap, &CTreemapView::ContextMenuRequested, this, &CViewCoordinator::OnTreemapContextMenu);
}

CViewCoordinator::~CViewCoordinator() = default;

CViewCoordinator::SNextListing CViewCoordinator::TakeNextListing() {
    return std::exchange(m_next, SNextListing());
}

CViewCoordinator::SShown CViewCoordinator::ShowListing(const SRefreshOutcome& outcome,
                                                       const std::shared_ptr<const SListing>& shown,
                                                       const SRefreshTargets& targets,
                                                       const SNextListing& next) {
    SShown result;
    // A folder chosen in the tree pane keeps the focus there, so
    // that the keys go on moving through the tree.
    const bool stayInTree = outcome.request == ERefreshRequest::Browse && m_frame.ActiveView() == m_pTreeView;
    ::ShowListing(shown, targets);
    m_pTreeView->ShowListing(shown);
    ShowTreemapOf(shown);
    if (stayInTree) {
        m_pTreeView->setFocus(Qt::OtherFocusReason);
        m_frame.SetActiveView(m_pTreeView);
    }
    const SListing& listing = *shown;
    if (next.selection && !listing.rows.empty()) {
        const int row = static_cast<int>(std::min(*next.selection, listing.rows.size() - 1));
        m_pListView->List().EnsureVisible(row);
        m_pListView->List().SelectAndFocus(row);
    }
    if (next.selectionName) {
        // New listings come in list order: a row of the listing is
        // the model's row of the same index.
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < listing.rows.size() && !found; ++i)
            if (listing.Name(listing.rows[i]) == *next.selectionName)
                found = i;
        if (found) {
            m_pListView->List().EnsureVisible(static_cast<int>(*found));
            m_pListView->List().SelectAndFocus(static_cast<int>(*found));
            if (next.menuAt)
                result.menuDue = true;
        } else {
            result.prefix += EscapeName(*next.selectionName) + " is no longer in this folder. ";
        }
    }
    return result;
}

void CViewCoordinator::ShowGrowth(bool show) {
    m_bShowGrowth = show;
    ShowTreemapOf(m_pTreemap->Shown());
}

void CViewCoordinator::ShowTreemapOf(const std::shared_ptr<const SListing>& shown) {
    // A match still running is for a listing or a switch gone by.
    const std::uint64_t match = ++m_nGrowthMatch;
    // Growth only of a listing compared: elsewhere the map shows sizes, and
    // the switch waits for the next folder compared.
    const std::shared_ptr<const SComparison> comparison = m_doc.Comparison();
    const std::optional<std::string> relative =
        shown && m_bShowGrowth && m_doc.ChangesOf(*shown) ? m_doc.ComparedRelative(*shown) : std::nullopt;
    m_pTreeView->ShowGrowth(nullptr, std::nullopt);
    m_pTreemap->ShowListing(shown);
    if (!relative || !comparison)
        return;
    // Matching the folders of both trees by path passes over the entries of
    // each: on a large tree that is long enough to be felt, so it runs
    // aside, and the sizes stand until the growth is known.
    struct SRoots {
        std::optional<std::uint32_t> now; // the tree pane's compared folder in shown's tree
        std::optional<std::uint32_t> old; // the listed folder in the older scan's
    };
    auto roots = std::make_shared<SRoots>();
    m_frame.RunAside(
        [shown, comparison, relative = *relative, roots] {
            // The tree pane shows the change of every folder from the one
            // compared with the older scan's root down: that folder is the
            // shown one less the shown one's path below it.
            if (shown->tree) {
                const std::string path = shown->tree->RelativePath(shown->treeFolder);
                if (relative.empty())
                    roots->now = shown->tree->FindFolder(path);
                else if (path == relative)
                    roots->now = 0;
                else if (path.size() > relative.size() && path.ends_with("/" + relative))
                    roots->now = shown->tree->FindFolder(
                        std::string_view(path).substr(0, path.size() - relative.size() - 1));
            }
            roots->old = comparison->tree->FindFolder(relative);
        },
        [this, match, shown, comparison, roots](const std::string& failure) {
            if (match != m_nGrowthMatch || m_doc.ShownListing() != shown)
                return;
            if (!failure.empty())
                throw std::runtime_error(failure);
            m_pTreeView->ShowGrowth(comparison->tree, roots->now);
            m_pTreemap->ShowListing(shown, comparison->tree, roots->old);
        },
        true);
}

void CViewCoordinator::ListLargestFile(const std::shared_ptr<const SListing>& made, const SLargeFile& file) {
    RunCommand(
        [&] {
            if (m_frame.IsWatchingRefresh())
                return;
            // The file's folder index means something only in the tree the
            // list was made from.
            if (m_doc.ShownListing()->tree != made->tree)
                throw std::runtime_error(
                    "The folders shown have changed since this list of largest files was "
                    "made; choose View, Largest Files again.");
            ShowTreePane(true);
            m_next.selectionName = std::string(file.Name());
            if (m_doc.ShowTreeFolder(file.folder))
                m_frame.WatchRefresh();
            else
                m_next.selectionName.reset();
        },
        ECommandSource::Other, m_boxes);
}

bool CViewCoordinator::IsTreemapShown() const {
    return !m_pTreemap->isHidden();
}

void CViewCoordinator::ShowTreemap(bool show) {
    if (show == IsTreemapShown())
        return;
    m_pTreemap->setVisible(show);
    if (show) {
        // The list keeps most of the height: the map is an overview.
        const QList<int> sizes = m_pListSplitter->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), 2);
        // Before the window is laid out the stretch factors share it.
        if (total > 4 * m_pTreemap->minimumHeight() && sizes.value(1) < m_pTreemap->minimumHeight())
            m_pListSplitter->setSizes({total - total * 2 / 5, total * 2 / 5});
    }
    m_frame.UpdateCommands();
}

bool CViewCoordinator::IsTreePaneShown() const {
    return m_pSplitter->sizes().value(0) > 0;
}

void CViewCoordinator::OutlineSelection() {
    // The map outlines what the active pane has selected.
    if (m_frame.ActiveView() == m_pTreeView)
        m_pTreemap->OutlineFolder(m_pTreeView->TreeModel() ? m_pTreeView->TreeModel()->Tree() : nullptr,
                                  m_pTreeView->CurrentFolder());
    else
        m_pTreemap->OutlineRows(m_pListView->Model());
}

int CViewCoordinator::TreePaneWidth() const {
    return IsTreePaneShown() ? m_pSplitter->sizes().value(0) : m_nTreeWidth;
}

void CViewCoordinator::SetTreePaneWidth(int width) {
    m_nTreeWidth = std::max(width, 1);
    if (IsTreePaneShown()) {
        const QList<int> sizes = m_pSplitter->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), 1);
        const int open = std::min(m_nTreeWidth, std::max(total / 2, 1));
        m_pSplitter->setSizes({open, std::max(total - open, 1)});
    }
}

void CViewCoordinator::ShowTreePane(bool show, bool growWindow) {
    const QList<int> sizes = m_pSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), 1);
    if (!show) {
        if (sizes.value(0) > 0)
            m_nTreeWidth = sizes.value(0);
        if (m_frame.ActiveView() == m_pTreeView)
            m_frame.ActivateList(); // the focus must not stay in a pane that is gone
        m_pSplitter->setSizes({0, total});
    } else if (sizes.value(0) == 0) {
        // Asked for by the user, the pane widens the window as far as the
        // screen has room (unless it fills the screen already), so that
        // the list keeps its columns beside it; what is still short is
        // taken from the list's Name column, whose names are elided anyway.
        int now = total;
        const int needed = m_pListView->Style() == CTavrinView::EStyle::Details
                               ? m_pListView->DetailsWidth() + m_pSplitter->handleWidth()
                               : 0;
        const int shortBy = needed + std::min(m_nTreeWidth, total / 2) - total;
        if (growWindow && shortBy > 0 && !m_frame.isMaximized() && !m_frame.isFullScreen()) {
            int room = shortBy;
            if (const QScreen* screen = m_frame.screen())
                room = std::max(0, screen->availableGeometry().width() - m_frame.frameGeometry().width());
            const int grow = std::min(shortBy, room);
            if (grow > 0) {
                m_frame.resize(m_frame.width() + grow, m_frame.height());
                if (QLayout* layout = m_frame.layout())
                    layout->activate();
                now = std::max(total + grow, m_pSplitter->width());
            }
        }
        // Never more than half the window: the list is what it is for.
        const int width = std::min(m_nTreeWidth, std::max(now / 2, 1));
        m_pSplitter->setSizes({width, std::max(now - width, 1)});
    }
    m_frame.UpdateCommands();
}

void CViewCoordinator::OnTreeFolderChosen(quint32 folder) {
    // A choice made while a refresh runs, or in a tree that is no longer
    // the shown listing's, names no folder the document can show.
    if (m_frame.IsWatchingRefresh() || !m_pTreeView->TreeModel() ||
        m_doc.ShownListing()->tree != m_pTreeView->TreeModel()->Tree())
        return;
    ListTreeFolder(folder);
}

bool CViewCoordinator::OnTreemapClicked(const STileEntry& entry) {
    const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
    if (m_frame.IsWatchingRefresh() || shown != m_pTreemap->Shown())
        return false;
    if (!entry.isTopEntry) {
        // Deeper than the list goes: its folder is listed, in the list, the
        // tree pane and the path bar together, with the tile's row selected.
        ListTileFolder(entry);
        return false;
    }
    return SelectTileRow(entry);
}

bool CViewCoordinator::SelectTileRow(const STileEntry& entry) {
    // The row of that name, found among the rows as the list shows them.
    const std::shared_ptr<const SListing>& shown = m_pTreemap->Shown();
    CListingModel& model = m_pListView->Model();
    if (!shown || model.Shown() != shown)
        return false;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (shown->Name(shown->rows[model.ListingRow(row)]) == entry.relativePath) {
            m_frame.ActivateList();
            model.EnsureVisible(row);
            model.SelectAndFocus(row);
            return true;
        }
    }
    return false;
}

bool CViewCoordinator::ListTileFolder(const STileEntry& entry, std::optional<QPoint> menuAt) {
    const std::shared_ptr<const SListing>& shown = m_pTreemap->Shown();
    if (!shown || !shown->tree)
        return false;
    // A merged tile stands for entries of the folder at its path; any other
    // tile is a row of the folder that holds it.
    std::string folderPath = entry.relativePath;
    std::string name;
    if (!entry.merged) {
        const std::size_t slash = folderPath.rfind('/');
        name = slash == std::string::npos ? folderPath : folderPath.substr(slash + 1);
        folderPath = slash == std::string::npos ? std::string() : folderPath.substr(0, slash);
    }
    const std::string listed = shown->tree->RelativePath(shown->treeFolder);
    const std::string full = listed.empty()       ? folderPath
                             : folderPath.empty() ? listed
                                                  : listed + "/" + folderPath;
    const std::optional<std::uint32_t> folder = shown->tree->FindFolder(full);
    if (!folder || *folder == shown->treeFolder)
        return false;
    // The keys go on in the list, where the tile's row is selected.
    m_frame.ActivateList();
    bool started = false;
    RunCommand(
        [&] {
            if (!name.empty())
                m_next.selectionName = name;
            m_next.menuAt = menuAt;
            started = m_doc.ShowTreeFolder(*folder);
            if (started) {
                m_frame.WatchRefresh();
            } else {
                m_next.selectionName.reset();
                m_next.menuAt.reset();
            }
        },
        ECommandSource::Other, m_boxes);
    return started;
}

void CViewCoordinator::OnTreemapContextMenu(const STileEntry& entry, const QPoint& globalPos) {
    const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
    if (m_frame.IsWatchingRefresh() || shown != m_pTreemap->Shown())
        return;
    // The menu acts on what a click on the tile selects, and only on that:
    // a row of the list, of the folder listed or of the one the tile's
    // folder, listed first (the menu then waits for that listing).
    if (entry.isTopEntry) {
        if (SelectTileRow(entry))
            m_frame.ShowContextMenu(globalPos);
        return;
    }
    if (!entry.merged)
        ListTileFolder(entry, globalPos);
}

void CViewCoordinator::OnTreemapDoubleClicked(const STileEntry& entry) {
    const std::shared_ptr<const SListing> shown = m_doc.ShownListing();
    if (m_frame.IsWatchingRefresh() || shown != m_pTreemap->Shown() || !shown->tree ||
        entry.folder == shown->treeFolder)
        return;
    ListTreeFolder(entry.folder);
}

void CViewCoordinator::ListTreeFolder(quint32 folder) {
    RunCommand(
        [this, folder] {
            if (m_doc.ShowTreeFolder(folder))
                m_frame.WatchRefresh();
        },
        ECommandSource::Other, m_boxes);
}
