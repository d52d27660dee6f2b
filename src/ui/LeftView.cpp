#include "ui/LeftView.h"

#include "analysis/PathRules.h"
#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "ui/CutTextTips.h"
#include "ui/FolderTreeModel.h"
#include "ui/ListingModel.h"

#include "analysis/GrowthWeights.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The path of the folder a tree was walked from: the listed folder's path
// less the listed folder's path inside the tree.
std::string RootPathOf(const SListing& listing) {
    const std::string relative = listing.tree->RelativePath(listing.treeFolder);
    std::string root = listing.path;
    if (!relative.empty() && root.size() > relative.size() + 1)
        root.resize(root.size() - relative.size() - 1);
    return root;
}

} // namespace

CLeftView::CLeftView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is one line: the view need not measure a million of them
    // to scroll.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(true);
    CCutTextTips::Install(*this);
    m_chooseTimer.setSingleShot(true);
    m_chooseTimer.setInterval(kChooseDelayMs);
    connect(&m_chooseTimer, &QTimer::timeout, this, &CLeftView::ChooseCurrent);
    // A click shows its folder at once; moving with the keys waits until
    // the user rests on a folder.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            ChooseCurrent();
    });
}

CLeftView::~CLeftView() = default;

int CLeftView::DefaultWidth() const {
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int name = fontMetrics().horizontalAdvance(QString(24, QLatin1Char('n')));
    const int size = fontMetrics().horizontalAdvance("1999M") + 12;
    // The root's indentation and three below it, the item's margins, the
    // frame and a vertical scroll bar.
    const int chrome = 4 * indentation() + 16 + 2 * frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return icon + name + size + chrome;
}

void CLeftView::ShowAsActivePane(bool active) {
    DrawSelectionAs(*this, active);
}

void CLeftView::SetPrintHandler(std::function<void(int id)> handler) {
    m_fnPrint = std::move(handler);
}

void CLeftView::SetTreeModel(CFolderTreeModel* model) {
    CFolderTreeModel* old = std::exchange(m_pModel, model);
    m_pGrowthModel = nullptr; // growth is matched for each model anew
    setModel(model);
    if (model) {
        QHeaderView* head = header();
        head->setStretchLastSection(false);
        head->setSectionResizeMode(CFolderTreeModel::NameColumn, QHeaderView::Stretch);
        // A fixed width that holds any size text: sizing the column to its
        // contents would measure every row expanded.
        head->setSectionResizeMode(CFolderTreeModel::SizeColumn, QHeaderView::Fixed);
        head->resizeSection(CFolderTreeModel::SizeColumn, fontMetrics().horizontalAdvance("1999M") + 12);
    }
    delete old;
}

void CLeftView::ShowGrowth(std::shared_ptr<const CFolderTree> old, std::optional<std::uint32_t> nowRoot) {
    if (!old || !nowRoot) {
        old = nullptr;
        nowRoot = std::nullopt;
    }
    if (old == m_pGrowthOld && nowRoot == m_growthRoot && m_pGrowthModel == m_pModel)
        return;
    m_pGrowthOld = std::move(old);
    m_growthRoot = nowRoot;
    ApplyGrowth();
}

void CLeftView::ApplyGrowth() {
    m_pGrowthModel = m_pModel;
    if (!m_pModel)
        return;
    if (!m_pGrowthOld || !m_growthRoot || *m_growthRoot >= m_pModel->Tree()->FolderCount()) {
        if (m_pModel->ShowsGrowth())
            m_pModel->ShowGrowth(nullptr, {});
    } else {
        m_pModel->ShowGrowth(m_pGrowthOld, MatchFolders(*m_pModel->Tree(), *m_growthRoot, *m_pGrowthOld, 0));
    }
    // A change wants a sign and room for it.
    header()->resizeSection(CFolderTreeModel::SizeColumn,
                            fontMetrics().horizontalAdvance(m_pModel->ShowsGrowth() ? "-1999.9M" : "1999M") +
                                12);
}

void CLeftView::ShowListing(const std::shared_ptr<const SListing>& shown) {
    m_chooseTimer.stop();
    m_pShown = shown;
    if (!shown || !shown->tree || shown->treeFolder >= shown->tree->FolderCount()) {
        SetTreeModel(nullptr);
        viewport()->update();
        return;
    }
    m_bFollowing = true;
    if (!m_pModel || !m_pModel->Matches(shown->tree, shown->measure)) {
        // What was open stays open in the new model, as far as it still is
        // there: a change of measure only changes sizes and order.
        std::vector<std::uint32_t> expanded;
        if (m_pModel && m_pModel->Tree() == shown->tree)
            for (const std::uint32_t folder : m_pModel->GatheredFolders())
                if (isExpanded(m_pModel->IndexOf(folder)))
                    expanded.push_back(folder);
        SetTreeModel(new CFolderTreeModel(shown->tree, RootPathOf(*shown), shown->measure, this));
        // Parents first, so that each folder has its row when it is opened.
        std::sort(expanded.begin(), expanded.end());
        for (const std::uint32_t folder : expanded)
            expand(m_pModel->IndexOf(folder));
        expand(m_pModel->index(0, CFolderTreeModel::NameColumn));
    }
    const QModelIndex at = m_pModel->IndexOf(shown->treeFolder);
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent())
        expand(up);
    if (at.isValid()) {
        selectionModel()->setCurrentIndex(at,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(at);
    } else {
        selectionModel()->clear();
    }
    m_bFollowing = false;
}

void CLeftView::SelectFolder(std::uint32_t folder) {
    if (!m_pModel || !m_pShown || m_pShown->tree != m_pModel->Tree())
        return;
    const QModelIndex at = m_pModel->IndexOf(folder);
    if (!at.isValid())
        return;
    m_chooseTimer.stop();
    m_bFollowing = true;
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent())
        expand(up);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
    m_bFollowing = false;
}

std::optional<std::uint32_t> CLeftView::CurrentFolder() const {
    if (!m_pModel)
        return std::nullopt;
    return m_pModel->FolderOf(currentIndex());
}

bool CLeftView::IsSeen() const {
    return isVisible() && width() > 0;
}

void CLeftView::ChooseCurrent() {
    m_chooseTimer.stop();
    // F6 reaches the pane while it has no width: keys pressed there must not
    // list a folder the user cannot see being chosen.
    const std::optional<std::uint32_t> folder = CurrentFolder();
    if (!folder || !IsSeen() || !m_pShown || m_pShown->tree != m_pModel->Tree() ||
        *folder == m_pShown->treeFolder)
        return;
    emit FolderChosen(*folder);
}

void CLeftView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (!m_bFollowing && current.isValid())
        m_chooseTimer.start();
    emit CurrentFolderChanged();
}

bool CLeftView::OnCommand(int id) {
    if (id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT || id == ID_FILE_PRINT_PREVIEW) {
        if (m_fnPrint)
            m_fnPrint(id);
        return true;
    }
    if (id == ID_NEXT_PANE || id == ID_PREV_PANE) {
        emit OtherPaneRequested(id == ID_NEXT_PANE);
        return true;
    }
    if (id == ID_ENTER_FOLDER) {
        ChooseCurrent();
        return true;
    }
    // A folder of the tree is neither deleted nor moved to the trash from
    // here: only the list's rows are.
    return id == ID_DELETE_ENTRY || id == ID_TRASH_ENTRY;
}

bool CLeftView::OnUpdateCommand(int id, SCommandUI& ui) {
    switch (id) {
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_FILE_PRINT_PREVIEW:
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        ui.enabled = true;
        return true;
    case ID_ENTER_FOLDER:
        // Follows the model, which changes only with a listing, and the
        // pane's width, which the frame reports; a key on no current folder
        // then does nothing.
        ui.enabled = m_pModel != nullptr && IsSeen();
        return true;
    case ID_DELETE_ENTRY:
    case ID_TRASH_ENTRY:
        ui.enabled = false;
        return true;
    default:
        return false;
    }
}

void CLeftView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    emit Focused();
}

void CLeftView::keyPressEvent(QKeyEvent* event) {
    // '*' would open every folder below, all at once: over a tree of
    // millions that is a long wait for a list nobody can read.
    if (event->key() == Qt::Key_Asterisk) {
        event->accept();
        return;
    }
    if (IsGestureKey(EGesture::ContextMenu, *event)) {
        event->accept();
        QPoint globalPos = viewport()->mapToGlobal(QPoint(0, 0));
        if (currentIndex().isValid()) {
            scrollTo(currentIndex());
            globalPos = viewport()->mapToGlobal(visualRect(currentIndex()).center());
        }
        emit ContextMenuRequested(globalPos);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CLeftView::contextMenuEvent(QContextMenuEvent* event) {
    QPoint globalPos = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex at = indexAt(event->pos());
        if (at.isValid() && at != currentIndex()) {
            // The menu acts on this folder; listing it is a click's, not
            // the menu's.
            m_bFollowing = true;
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
            m_bFollowing = false;
        }
    } else if (currentIndex().isValid()) {
        globalPos = viewport()->mapToGlobal(visualRect(currentIndex()).center());
    }
    event->accept();
    emit ContextMenuRequested(globalPos);
}

void CLeftView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // An empty pane beside a listing must not pass for a folder without
    // sub-folders: it says why it is empty.
    if (m_pModel || !m_pShown || m_pShown->path.empty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(
        viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
        QStringLiteral("No folder tree: this listing kept none. Rescan (F5) to walk the folder."));
}
