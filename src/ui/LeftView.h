#pragma once

// The tree view of the splitter's left pane. Nothing ever fills it; it takes
// the focus, the print commands and the pane commands like the list view.

#include "platform/CommandTarget.h"

#include <QTreeView>

class CLeftView : public QTreeView, public ICommandTarget {
    Q_OBJECT
  public:
    // Always empty: no model, no lines, no buttons.
    explicit CLeftView(QWidget* parent = nullptr);
    ~CLeftView() override;

    // The print commands (enabled, nothing to print yet) and ID_NEXT_PANE /
    // ID_PREV_PANE (OtherPaneRequested). Anything else: false.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

  signals:
    // The view took the focus: it is now the active view.
    void Focused();
    // The focus should move to the other pane of the splitter.
    void OtherPaneRequested(bool next);

  protected:
    void focusInEvent(QFocusEvent* event) override;
};
