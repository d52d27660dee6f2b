#pragma once

// The tree view of the splitter's left pane. Nothing ever fills it; it takes
// the focus, the print commands and the pane commands like the list view.

#include "shell/CommandTarget.h"

#include <QTreeView>

#include <functional>

class CLeftView : public QTreeView, public ICommandTarget {
    Q_OBJECT
  public:
    // Always empty: no model, no lines, no buttons.
    explicit CLeftView(QWidget* parent = nullptr);
    ~CLeftView() override;

    // The print commands go to this handler with their id; the tree draws
    // nothing, so what it prints is an empty page.
    void SetPrintHandler(std::function<void(int id)> handler);

    // The print commands (through the print handler) and ID_NEXT_PANE /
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

  private:
    std::function<void(int)> m_fnPrint;
};
