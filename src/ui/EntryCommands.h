#pragma once

// The commands of the context menu that act on entries the window shows:
// Open, Open Containing Folder, Copy Path and Rescan This Folder. Their
// targets are the rows selected in the list, or the folder current in the
// tree pane, whichever view is active; each command takes them from the
// listing on screen and acts only on the very entries it listed.

#include "analysis/Listing.h"
#include "shell/CommandTarget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CTavrinDoc;
class IDesktopLauncher;
class IEntryIdentityReader;
class QMimeData;

// What the active view offers the commands.
struct SEntryTargets {
    // The listing on screen; the rows and the folder are of it.
    std::shared_ptr<const SListing> shown;
    // Rows of shown, as the list shows them selected.
    std::vector<std::size_t> rows;
    // Or, from the tree pane: a folder of tree (which must be shown's).
    std::optional<std::uint32_t> treeFolder;
    std::shared_ptr<const CFolderTree> tree;
};

// The clipboard's content for paths (full, exact bytes): text/uri-list with
// the file URL of each, and text/plain with one path a line, as it is when
// it is valid UTF-8 without control characters, escaped as names are shown
// (EscapeName) otherwise. The caller owns the result.
QMimeData* PathsMimeData(const std::vector<std::string>& paths);

class CEntryCommands : public ICommandTarget {
  public:
    // targets: asked each time a command runs (all true) or is updated (all
    // false: two rows are enough to tell one row from several). rescanStarted:
    // called once the document runs the rescan, for the window to follow it.
    // Every argument outlives the object; launcher is shared with the calls
    // made on it, which may end after the object is gone.
    CEntryCommands(CTavrinDoc& doc, std::shared_ptr<IDesktopLauncher> launcher,
                   const IEntryIdentityReader& identities, std::function<SEntryTargets(bool all)> targets,
                   std::function<void()> rescanStarted);

    // ID_OPEN_ENTRY and ID_OPEN_CONTAINING (one target), ID_COPY_PATH (one
    // or more), ID_RESCAN_FOLDER (one folder of the walked tree). A target
    // whose path no longer leads to the very entry listed (device and inode)
    // throws CFileException with kChangedSinceListed; a failure of the
    // desktop throws its text.
    // What Open and Open Containing Folder hand the entry to from now on.
    void SetLauncher(std::shared_ptr<IDesktopLauncher> launcher) { m_pLauncher = std::move(launcher); }
    // What tells Open and Open Containing Folder what a path leads to now.
    void SetIdentityReader(const IEntryIdentityReader& identities) { m_pIdentities = &identities; }
    // Where the launcher is called: handOver gets a call that returns ""
    // or the desktop's failure, to run (on a thread of its own: the desktop
    // may take seconds to answer) and report. Unset: called at once, and a
    // failure thrown.
    using THandOver = std::function<void(std::function<std::string()> call)>;
    void SetHandOver(THandOver handOver) { m_fnHandOver = std::move(handOver); }

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

  private:
    struct STarget {
        std::string path; // full, exact bytes; a folder without its trailing separator (but "/")
        std::optional<SEntryIdentity> identity;
        std::optional<std::uint32_t> treeFolder; // a walked folder
    };
    std::vector<STarget> Targets(bool all) const;
    void CheckIdentity(const STarget& target) const;

    CTavrinDoc& m_doc;
    std::shared_ptr<IDesktopLauncher> m_pLauncher;
    const IEntryIdentityReader* m_pIdentities;
    std::function<SEntryTargets(bool all)> m_fnTargets;
    std::function<void()> m_fnRescanStarted;
    THandOver m_fnHandOver;
};
