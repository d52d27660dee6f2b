#pragma once

// The list view: the current folder's entries in one of four styles (Large
// Icons, Small Icons, List, Details), one model behind all of them, so that
// switching keeps the rows, their order, the selection and the column widths.

#include "analysis/ListControl.h"
#include "analysis/Listing.h"
#include "shell/CommandTarget.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CListingModel;
class QListView;
class QStackedWidget;
class QTableView;
class QAbstractItemView;
class QContextMenuEvent;

class CTavrinView : public QWidget, public ICommandTarget {
    Q_OBJECT
  public:
    enum class EStyle { LargeIcons, SmallIcons, List, Details };

    // Starts empty, in Details.
    explicit CTavrinView(QWidget* parent = nullptr);
    ~CTavrinView() override;

    // The rows, as the listing refresh fills them.
    IListControl& List();
    CListingModel& Model();

    EStyle Style() const;
    // Shows the same rows, selection and current row in another style; the
    // Details columns keep their widths for when they come back.
    void SetStyle(EStyle style);

    // The widget that shows the rows in the current style (a QTableView for
    // Details, a QListView otherwise).
    QAbstractItemView* CurrentView() const;

    // The width the Details style needs to show every column whole, with
    // the frame and the vertical scroll bar.
    int DetailsWidth() const;

    // The Details columns' widths, in model order (the base columns, Share
    // and Items; the Change column comes and goes, at its own width).
    std::vector<int> ColumnWidths() const;
    // Gives the Details columns these widths, in model order, each fitted
    // to kMinColumnWidth..kMaxColumnWidth; a 0, or a column beyond widths,
    // keeps its width.
    void SetColumnWidths(const std::vector<int>& widths);
    static constexpr int kMinColumnWidth = 16;
    // The narrowest the Name column is made to keep the other columns in view.
    static constexpr int kLeastNameWidth = 96;
    static constexpr int kMaxColumnWidth = 4000;

    // Draws the selection as the pane that has the focus (active), or as
    // the other one: still visible, in the colours of an inactive window.
    void ShowAsActivePane(bool active);

    // Gives the list the keyboard focus with its selection shown.
    void Activate();

    // The name (exact bytes) of the first selected row in row order, "" when
    // no row is selected.
    std::string GetSelectedName() const;
    // Enter and a double click: hands the listing shown and its first
    // selected row to the handler set by SetEnterFolderHandler (nothing
    // without one, without a selected row, or when no listing is shown).
    void OnEnterFolder();
    void SetEnterFolderHandler(std::function<void(const SListing& shown, std::size_t row)> handler);
    // The print commands (ID_FILE_PRINT, ID_FILE_PRINT_DIRECT,
    // ID_FILE_PRINT_PREVIEW) go to this handler, with their id.
    void SetPrintHandler(std::function<void(int id)> handler);

    // Enter (ID_ENTER_FOLDER), the print commands and the pane commands
    // (ID_NEXT_PANE, ID_PREV_PANE: OtherPaneRequested). Anything else: false.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;
    // Whether the first selected row is a folder (or a link, which may lead
    // to one): what the context menu's Open in New Window needs. The Enter
    // key stays on whatever is selected and does nothing for a file.
    bool FirstSelectedIsFolder() const;

  signals:
    // A double click on the list, on a row or on its empty area.
    void DoubleClicked();
    // The view took the focus (a click into it): it is now the active view.
    void Focused();
    // A right click on the rows (the row under the pointer selected first,
    // unless it is selected already; none on the empty area), or the Menu
    // key or Shift+F10 (at the focused row, for the rows selected): the
    // context menu is due at globalPos.
    void ContextMenuRequested(const QPoint& globalPos);
    // F6 (next true) or Shift+F6 (next false): the focus should move to the
    // other pane of the splitter.
    void OtherPaneRequested(bool next);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowContextMenuAt(const QContextMenuEvent& event);
    // A column's starting width: the heading's and the widest text's it can
    // hold, whichever is more (the Name column's is fixed).
    int WholeColumnWidth(int column) const;
    // Where a menu asked for from the keyboard shows, on the screen.
    QPoint KeyboardMenuPos() const;
    // Narrows the Name column to what the list has room for beside the
    // other columns, never below a few letters nor above its own width.
    void FitNameColumn();
    CListingModel* m_pModel;
    QStackedWidget* m_pStack;
    QTableView* m_pTable;
    QListView* m_pIcons;
    EStyle m_eStyle = EStyle::Details;
    bool m_bChangeShown = false; // the model has its Change column
    int m_nNameWidth = 0;        // the Name column's own width, before any narrowing
    bool m_bFitting = false;     // FitNameColumn is setting the width
    std::function<void(const SListing&, std::size_t)> m_fnEnterFolder;
    std::function<void(int)> m_fnPrint;
};
