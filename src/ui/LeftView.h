#pragma once

// The tree view of the splitter's left pane: the folders of the walk whose
// listing the window shows, each with its size, opened on the folder listed.
// Choosing a folder in it (a click, Enter, or resting on it after moving
// there with the keys) asks for that folder's listing, which the walk's tree
// gives without walking again. It takes the focus, the print commands and
// the pane commands like the list view.

#include "analysis/Listing.h"
#include "shell/CommandTarget.h"

#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CFolderTreeModel;

class CLeftView : public QTreeView, public ICommandTarget {
    Q_OBJECT
  public:
    // How long the current folder must stay current, after a move with the
    // keys, before it is shown: long enough to pass over folders on the way.
    static constexpr int kChooseDelayMs = 300;

    // Empty until the first listing with a tree arrives.
    explicit CLeftView(QWidget* parent = nullptr);
    ~CLeftView() override;

    // Follows the listing the window shows: the folders of its tree, with
    // its measure, expanded down to and selected at the folder it lists. The
    // same tree keeps its model and what is expanded; another tree or
    // measure, or a tree a delete changed, gets a new model (still expanded
    // where it was). A listing without a tree (or null) empties the pane,
    // which then says why. Never chooses a folder itself.
    void ShowListing(const std::shared_ptr<const SListing>& shown);
    // Show Growth: each folder at or below nowRoot shows its change since
    // the older scan old (whose root nowRoot stands for) instead of its
    // size; a null old or no nowRoot shows sizes. Kept for a new model of
    // the same tree; matched again only when the tree, old or nowRoot
    // change.
    void ShowGrowth(std::shared_ptr<const CFolderTree> old, std::optional<std::uint32_t> nowRoot);

    // The model shown; null when the pane is empty.
    CFolderTreeModel* TreeModel() const { return m_pModel; }
    // Makes folder (an index into the tree of the listing last given to
    // ShowListing) current and selected, opening the folders above it and
    // scrolling to it, without choosing it. Nothing when the pane does not
    // show that folder.
    void SelectFolder(std::uint32_t folder);
    // The folder that is current in the pane, if any.
    std::optional<std::uint32_t> CurrentFolder() const;
    // Chooses the current folder now: FolderChosen, unless it is the folder
    // listed already, nothing is current, or the pane cannot be seen (shut).
    void ChooseCurrent();

    // The print commands go to this handler with their id; the tree draws
    // nothing on paper, so what it prints is an empty page.
    void SetPrintHandler(std::function<void(int id)> handler);

    // Enter (ID_ENTER_FOLDER: ChooseCurrent), the print commands (through
    // the print handler) and ID_NEXT_PANE / ID_PREV_PANE
    // (OtherPaneRequested). Delete is taken and disabled: the list's
    // selection is not what the user looks at here. Anything else: false.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

    // The width the pane opens to at first: room for a name of two dozen
    // letters three levels down, its icon and its size, in this font.
    int DefaultWidth() const;

    // Draws the selection as the pane that has the focus, or as the other
    // one (DrawSelectionAs).
    void ShowAsActivePane(bool active);

  signals:
    // The view took the focus: it is now the active view.
    void Focused();
    // The focus should move to the other pane of the splitter.
    void OtherPaneRequested(bool next);
    // A right click (the folder under it made current, not listed) or the
    // menu key: the context menu is due at globalPos.
    void ContextMenuRequested(const QPoint& globalPos);
    // The user chose folder, an index into the tree of the listing last
    // given to ShowListing.
    void FolderChosen(quint32 folder);
    // The current folder changed (by the user or with a listing), chosen
    // or not yet.
    void CurrentFolderChanged();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    void SetTreeModel(CFolderTreeModel* model);
    bool IsSeen() const;

    std::function<void(int)> m_fnPrint;
    CFolderTreeModel* m_pModel = nullptr;
    // Show Growth: what the model's growth was matched for.
    std::shared_ptr<const CFolderTree> m_pGrowthOld;
    std::optional<std::uint32_t> m_growthRoot;
    const CFolderTreeModel* m_pGrowthModel = nullptr;
    void ApplyGrowth();
    std::shared_ptr<const SListing> m_pShown;
    QTimer m_chooseTimer;
    bool m_bFollowing = false; // the current item moves with a listing, not by the user
};
