#pragma once

// The list view: the current folder's entries in one of four styles (Large
// Icons, Small Icons, List, Details), one model behind all of them, so that
// switching keeps the rows, their order, the selection and the column widths.

#include "analysis/ListControl.h"
#include "platform/CommandTarget.h"

#include <QWidget>

class CListingModel;

class CTavrinView : public QWidget, public ICommandTarget {
    Q_OBJECT
  public:
    enum class EStyle { LargeIcons, SmallIcons, List, Details };

    explicit CTavrinView(QWidget* parent = nullptr);
    ~CTavrinView() override;

    // The rows, as the listing refresh fills them.
    IListControl& List();
    CListingModel& Model();

    EStyle Style() const;
    void SetStyle(EStyle style);

    // Gives the list the keyboard focus with its selection shown.
    void Activate();

    // Enter (ID_ENTER_FOLDER), the print commands and the pane commands.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

  signals:
    // A double click on the list, on a row or on its empty area.
    void DoubleClicked();
    // The view took the focus (a click into it): it is now the active view.
    void Focused();
};
