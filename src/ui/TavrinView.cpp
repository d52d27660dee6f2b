#include "ui/TavrinView.h"

#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "ui/CutTextTips.h"
#include "ui/ListingModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Both views share the model and its one selection model, so a row selected
// in one style is selected in all.
void ShareModel(QAbstractItemView* view, CListingModel* model) {
    view->setModel(model);
    QItemSelectionModel* own = view->selectionModel();
    view->setSelectionModel(model->SelectionModel());
    if (own != model->SelectionModel())
        delete own;
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
    // The selection stays visible without the focus.
    DrawSelectionAs(*view, true);
}

// Gives every item of the icon and list styles one size, so that a million
// rows lay out without measuring each and every name gets the same room
// (longer ones are elided).
class CFixedSizeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetSize(QSize size) { m_size = size; }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_size; }

  private:
    QSize m_size;
};

// The Share column: a bar as long as the row's part of the total, under its
// percentage, so that the largest rows stand out at a glance.
class CShareBarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget); // background, selection

        const double share = std::clamp(index.data(CListingModel::ShareRole).toDouble(), 0.0, 1.0);
        const QRect room = item.rect.adjusted(2, 3, -2, -3);
        const int width = static_cast<int>(room.width() * share + 0.5);
        painter->save();
        if (width > 0 && room.height() > 0) {
            QColor bar = item.palette.color(QPalette::Active, QPalette::Highlight);
            bar.setAlpha(item.state & QStyle::State_Selected ? 110 : 70);
            painter->fillRect(QRect(room.left(), room.top(), width, room.height()), bar);
        }
        const QPalette::ColorRole role =
            item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
        painter->setPen(item.palette.color(QPalette::Active, role));
        painter->drawText(item.rect.adjusted(2, 0, -4, 0), static_cast<int>(item.displayAlignment), text);
        painter->restore();
    }
};

bool IsPrintCommand(int id) {
    return id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT || id == ID_FILE_PRINT_PREVIEW;
}

} // namespace

CTavrinView::CTavrinView(QWidget* parent)
    : QWidget(parent), m_pModel(new CListingModel(this)), m_pStack(new QStackedWidget(this)),
      m_pTable(new QTableView(m_pStack)), m_pIcons(new QListView(m_pStack)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pStack);

    ShareModel(m_pTable, m_pModel);
    m_pTable->setShowGrid(false);
    m_pTable->setWordWrap(false);
    m_pTable->setCornerButtonEnabled(false);
    m_pTable->verticalHeader()->hide();
    // One fixed row height: a million rows lay out without measuring each.
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 6);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_pTable->horizontalHeader()->setStretchLastSection(false);
    m_pTable->horizontalHeader()->setHighlightSections(false);
    // Share and Items come after Size; the model keeps the four base columns
    // first, where the list interface and the printout number them.
    m_pTable->horizontalHeader()->moveSection(CListingModel::ShareColumn, CListingModel::SizeColumn + 1);
    m_pTable->horizontalHeader()->moveSection(CListingModel::ItemsColumn, CListingModel::SizeColumn + 2);
    m_pTable->setItemDelegateForColumn(CListingModel::ShareColumn, new CShareBarDelegate(m_pTable));

    // A click on a heading sorts by its column, a second click the other
    // way. No arrow while the rows are in the listing's own order, which
    // every new listing comes back to.
    QHeaderView* header = m_pTable->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::DescendingOrder);
    // Once the headings have their sort arrows, whose room they need.
    for (int column = 0; column < CListingModel::ColumnCount; ++column)
        m_pTable->setColumnWidth(column, WholeColumnWidth(column));
    m_nNameWidth = m_pTable->columnWidth(CListingModel::NameColumn);
    // A width the user gives the Name column is the one it comes back to.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (m_bFitting)
            return;
        if (column == CListingModel::NameColumn)
            m_nNameWidth = width;
        else
            FitNameColumn();
    });
    connect(header, &QHeaderView::sortIndicatorChanged, m_pModel,
            [this](int column, Qt::SortOrder order) { m_pModel->sort(column, order); });
    connect(m_pModel, &QAbstractItemModel::modelReset, header, [this, header] {
        if (header->sortIndicatorSection() != m_pModel->SortColumn())
            header->setSortIndicator(m_pModel->SortColumn(), m_pModel->SortOrder());
    });
    // The Change column comes and goes with a comparison: when it comes, it
    // stands right after Size, where the eye reads the two together.
    connect(m_pModel, &QAbstractItemModel::modelReset, header, [this, header] {
        const bool compared = m_pModel->columnCount() > CListingModel::ChangeColumn;
        if (compared && !m_bChangeShown) {
            m_pTable->setColumnWidth(CListingModel::ChangeColumn,
                                     WholeColumnWidth(CListingModel::ChangeColumn));
            header->moveSection(header->visualIndex(CListingModel::ChangeColumn),
                                header->visualIndex(CListingModel::SizeColumn) + 1);
        }
        m_bChangeShown = compared;
    });
    m_pTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    ShareModel(m_pIcons, m_pModel);
    m_pIcons->setModelColumn(CListingModel::NameColumn);
    m_pIcons->setItemDelegate(new CFixedSizeDelegate(m_pIcons));
    m_pIcons->setSpacing(2);
    m_pIcons->setUniformItemSizes(true);
    m_pIcons->setMovement(QListView::Static);
    m_pIcons->setResizeMode(QListView::Adjust);
    m_pIcons->setLayoutMode(QListView::Batched);
    m_pIcons->setBatchSize(1000);

    m_pStack->addWidget(m_pTable);
    m_pStack->addWidget(m_pIcons);
    m_pStack->setCurrentWidget(m_pTable);
    setFocusProxy(m_pTable);

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_pTable), static_cast<QAbstractItemView*>(m_pIcons)}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        CCutTextTips::Install(*view);
    }

    m_pModel->SetEnsureVisibleHandler([this](int row) {
        CurrentView()->scrollTo(m_pModel->index(row, CListingModel::NameColumn),
                                QAbstractItemView::EnsureVisible);
    });
}

CTavrinView::~CTavrinView() = default;

int CTavrinView::WholeColumnWidth(int column) const {
    // The widest text each column can hold, in this font: the heading widths
    // alone would cut a date or a size in a larger font or another style.
    static const std::map<int, QString> widest = {
        {CListingModel::AttrColumn, "dmlhs"},
        {CListingModel::SizeColumn, "9999.9G"},
        {CListingModel::ModifiedColumn, "30/May/2026 00:00:00"},
        {CListingModel::ShareColumn, "100.0%"},
        {CListingModel::ItemsColumn, "999999999"},
        {CListingModel::ChangeColumn, "\u25B2 +9999.9G"},
    };
    if (column == CListingModel::NameColumn)
        return CListingModel::ColumnWidth(column); // names are elided
    // Room for the heading with its sort arrow, and for the text with the
    // margins the view draws around it.
    int width = m_pTable->horizontalHeader()->sectionSizeHint(column);
    if (const auto text = widest.find(column); text != widest.end()) {
        QFont bold = m_pTable->font();
        bold.setBold(true); // a new entry's change is bold
        const int margin =
            2 * (m_pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_pTable) + 1);
        width = std::max(width, QFontMetrics(bold).horizontalAdvance(text->second) + margin + 8);
    }
    return width;
}

void CTavrinView::ShowAsActivePane(bool active) {
    DrawSelectionAs(*m_pTable, active);
    DrawSelectionAs(*m_pIcons, active);
}

std::vector<int> CTavrinView::ColumnWidths() const {
    std::vector<int> widths;
    for (int column = 0; column < CListingModel::ColumnCount; ++column)
        widths.push_back(column == CListingModel::NameColumn ? m_nNameWidth : m_pTable->columnWidth(column));
    return widths;
}

void CTavrinView::SetColumnWidths(const std::vector<int>& widths) {
    for (std::size_t i = 0; i < widths.size() && i < CListingModel::ColumnCount; ++i)
        if (widths[i] != 0)
            m_pTable->setColumnWidth(static_cast<int>(i),
                                     std::clamp(widths[i], kMinColumnWidth, kMaxColumnWidth));
    if (!widths.empty() && widths[CListingModel::NameColumn] != 0)
        m_nNameWidth =
            std::max(std::clamp(widths[CListingModel::NameColumn], kMinColumnWidth, kMaxColumnWidth),
                     m_pTable->horizontalHeader()->minimumSectionSize());
    FitNameColumn();
}

void CTavrinView::FitNameColumn() {
    // Names are elided by design; the other columns' figures are not. So
    // where the list is narrower than its columns, the Name column gives
    // way (down to a few letters), and it takes its width back as the
    // list widens again.
    int others = 0;
    for (int column = 0; column < m_pModel->columnCount(); ++column)
        if (column != CListingModel::NameColumn && !m_pTable->isColumnHidden(column))
            others += m_pTable->columnWidth(column);
    const int room = m_pTable->viewport()->width() - others;
    const int width = std::clamp(room, std::min(kLeastNameWidth, m_nNameWidth), m_nNameWidth);
    if (width != m_pTable->columnWidth(CListingModel::NameColumn)) {
        m_bFitting = true;
        m_pTable->setColumnWidth(CListingModel::NameColumn, width);
        m_bFitting = false;
    }
}

int CTavrinView::DetailsWidth() const {
    int width = 0;
    for (int column = 0; column < m_pModel->columnCount(); ++column)
        width += m_pTable->isColumnHidden(column) ? 0 : m_pTable->columnWidth(column);
    return width + 2 * m_pTable->frameWidth() + m_pTable->verticalScrollBar()->sizeHint().width();
}

IListControl& CTavrinView::List() {
    return *m_pModel;
}

CListingModel& CTavrinView::Model() {
    return *m_pModel;
}

CTavrinView::EStyle CTavrinView::Style() const {
    return m_eStyle;
}

void CTavrinView::SetStyle(EStyle style) {
    m_eStyle = style;
    auto* delegate = static_cast<CFixedSizeDelegate*>(m_pIcons->itemDelegate());
    switch (style) {
    case EStyle::Details:
        break;
    case EStyle::LargeIcons:
        m_pIcons->setViewMode(QListView::IconMode);
        m_pIcons->setFlow(QListView::LeftToRight);
        m_pIcons->setIconSize(QSize(32, 32));
        m_pIcons->setWordWrap(true);
        // The icon above two lines of text.
        delegate->SetSize(QSize(96, 32 + 2 * fontMetrics().height() + 8));
        break;
    case EStyle::SmallIcons:
    case EStyle::List:
        m_pIcons->setViewMode(QListView::ListMode);
        // Small Icons fills rows left to right, List fills columns top to bottom.
        m_pIcons->setFlow(style == EStyle::List ? QListView::TopToBottom : QListView::LeftToRight);
        m_pIcons->setIconSize(QSize(16, 16));
        m_pIcons->setWordWrap(false);
        delegate->SetSize(QSize(style == EStyle::List ? 220 : 180, std::max(fontMetrics().height(), 16) + 4));
        break;
    }
    if (style != EStyle::Details) {
        // setViewMode resets these.
        m_pIcons->setWrapping(true);
        m_pIcons->setMovement(QListView::Static);
        m_pIcons->setResizeMode(QListView::Adjust);
        m_pIcons->setUniformItemSizes(true);
        m_pIcons->doItemsLayout();
    }
    QAbstractItemView* view = CurrentView();
    m_pStack->setCurrentWidget(view); // hands the focus over when the old view had it
    setFocusProxy(view);
    const QModelIndex current = m_pModel->SelectionModel()->currentIndex();
    if (current.isValid())
        view->scrollTo(current);
}

QAbstractItemView* CTavrinView::CurrentView() const {
    if (m_eStyle == EStyle::Details)
        return m_pTable;
    return m_pIcons;
}

void CTavrinView::Activate() {
    CurrentView()->setFocus(Qt::OtherFocusReason);
}

std::string CTavrinView::GetSelectedName() const {
    const int row = m_pModel->GetNextSelected(-1);
    if (row < 0)
        return {};
    return m_pModel->GetItemText(row, CListingModel::NameColumn);
}

void CTavrinView::OnEnterFolder() {
    // The row is taken from the listing shown, with the folder it was read
    // from: rows that are no listing's (or none) open nothing.
    const std::vector<std::size_t> rows = m_pModel->SelectedRows();
    if (m_fnEnterFolder && !rows.empty())
        m_fnEnterFolder(*m_pModel->Shown(), rows.front());
}

void CTavrinView::SetEnterFolderHandler(std::function<void(const SListing& shown, std::size_t row)> handler) {
    m_fnEnterFolder = std::move(handler);
}

void CTavrinView::SetPrintHandler(std::function<void(int id)> handler) {
    m_fnPrint = std::move(handler);
}

bool CTavrinView::OnCommand(int id) {
    if (id == ID_ENTER_FOLDER) {
        OnEnterFolder();
        return true;
    }
    if (IsPrintCommand(id)) {
        // The rows of a walk still running are not the listing: none is
        // printed until it arrives.
        const std::shared_ptr<const SListing>& shown = m_pModel->Shown();
        if (m_fnPrint && !(shown && shown->provisional))
            m_fnPrint(id);
        return true;
    }
    if (id == ID_NEXT_PANE || id == ID_PREV_PANE) {
        emit OtherPaneRequested(id == ID_NEXT_PANE);
        return true;
    }
    return false;
}

bool CTavrinView::OnUpdateCommand(int id, SCommandUI& ui) {
    if (id == ID_ENTER_FOLDER || IsPrintCommand(id) || id == ID_NEXT_PANE || id == ID_PREV_PANE) {
        ui.enabled = true;
        return true;
    }
    return false;
}

bool CTavrinView::FirstSelectedIsFolder() const {
    // A link may lead to a folder: the new window follows it to see.
    const std::shared_ptr<const SListing>& shown = m_pModel->Shown();
    const int first = m_pModel->GetNextSelected(-1);
    if (!shown || first < 0)
        return false;
    const SFolderEntry& row = shown->rows[m_pModel->ListingRow(first)];
    return row.isFolder || row.isLink;
}

void CTavrinView::ShowContextMenuAt(const QContextMenuEvent& event) {
    QAbstractItemView* view = CurrentView();
    QItemSelectionModel* selection = m_pModel->SelectionModel();
    QPoint globalPos = event.globalPos();
    if (event.reason() == QContextMenuEvent::Mouse) {
        // As in a file manager: the menu acts on what is under the pointer,
        // or on the whole selection when the pointer is on a part of it.
        const QModelIndex at = view->indexAt(event.pos());
        if (!at.isValid())
            selection->clearSelection();
        else if (!selection->isRowSelected(at.row(), QModelIndex()))
            m_pModel->SelectAndFocus(at.row());
    } else {
        globalPos = KeyboardMenuPos();
    }
    emit ContextMenuRequested(globalPos);
}

QPoint CTavrinView::KeyboardMenuPos() const {
    // At the focused row, brought into view; the top left of the rows
    // without one.
    QAbstractItemView* view = CurrentView();
    const QModelIndex current = m_pModel->SelectionModel()->currentIndex();
    if (!current.isValid())
        return view->viewport()->mapToGlobal(QPoint(0, 0));
    view->scrollTo(current);
    return view->viewport()->mapToGlobal(view->visualRect(current).center());
}

bool CTavrinView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_pTable->viewport())
        FitNameColumn();
    // The views' own doubleClicked needs a row under the pointer; a double
    // click on the empty area counts too.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == m_pTable->viewport() || watched == m_pIcons->viewport()))
        emit DoubleClicked();
    else if (event->type() == QEvent::FocusIn && (watched == m_pTable || watched == m_pIcons))
        emit Focused();
    else if (event->type() == QEvent::ContextMenu &&
             (watched == m_pTable->viewport() || watched == m_pIcons->viewport() || watched == m_pTable ||
              watched == m_pIcons)) {
        // The views themselves get the keyboard's menu event, their
        // viewports the mouse's.
        ShowContextMenuAt(*static_cast<QContextMenuEvent*>(event));
        return true;
    } else if (IsGestureKey(EGesture::ContextMenu, *event) && (watched == m_pTable || watched == m_pIcons)) {
        event->accept();
        emit ContextMenuRequested(KeyboardMenuPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
