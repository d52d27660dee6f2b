#include "ui/LeftView.h"

#include "shell/CommandIds.h"

#include <QFocusEvent>

#include <utility>

CLeftView::CLeftView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setFocusPolicy(Qt::StrongFocus);
}

CLeftView::~CLeftView() = default;

void CLeftView::SetPrintHandler(std::function<void(int id)> handler) {
    m_fnPrint = std::move(handler);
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
    return false;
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
    default:
        return false;
    }
}

void CLeftView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    emit Focused();
}
