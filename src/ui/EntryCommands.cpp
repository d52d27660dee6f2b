/*
 * Turns the current selection into targets and runs the entry commands on them: open, show in the
 * file manager, copy path and rescan folder. A target holds a path, an optional identity and an
 * optional tree folder index. Targets gets the selection from the m_fnTargets callback, then
 * builds one target for a tree folder or one per listed row. The open commands first compare the
 * stored identity with a fresh read. They then either hand the launcher call to m_fnHandOver or
 * run it here and throw its failure text. OnUpdateCommand enables each command by the same rules,
 * using cheaper checks where it can.
 */
#include "ui/EntryCommands.h"

#include "analysis/EntryIdentityReader.h"
#include "analysis/FileException.h"
#include "analysis/NameText.h"
#include "analysis/TreeRemover.h"
#include "commands/TavrinDoc.h"
#include "shell/CommandIds.h"
#include "shell/DesktopLauncher.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QString>

#include <stdexcept>

namespace {

// A path is plain only if it has no C0 control byte and no DEL, and if it is valid UTF-8.
bool IsPlainText(const std::string& path) {
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    // Valid UTF-8 comes back from the round trip byte for byte.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    // Invalid UTF-8 decodes to replacement characters, so the bytes that come back differ from the
    // input.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

std::string WithoutTrailingSeparator(std::string path) {
    // Removes trailing slashes but keeps a lone root: "/a/b//" becomes "/a/b", and "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Each URI line ends in CRLF; the text flavour is the paths joined by newlines, with any path that
// is not plain passed through EscapeName. The caller takes the new object, which setMimeData hands
// to the clipboard.
QMimeData* PathsMimeData(const std::vector<std::string>& paths) {
    QByteArray uris;
    QString text;
    for (const std::string& path : paths) {
        uris += FileUrl(path) + "\r\n";
        if (!text.isEmpty())
            text += '\n';
        text += QString::fromStdString(IsPlainText(path) ? path : EscapeName(path));
    }
    auto* data = new QMimeData;
    data->setData("text/uri-list", uris);
    data->setText(text);
    return data;
}

CEntryCommands::CEntryCommands(CTavrinDoc& doc, std::shared_ptr<IDesktopLauncher> launcher,
                               const IEntryIdentityReader& identities,
                               std::function<SEntryTargets(bool all)> targets,
                               std::function<void()> rescanStarted)
    : m_doc(doc), m_pLauncher(std::move(launcher)), m_pIdentities(&identities),
      m_fnTargets(std::move(targets)), m_fnRescanStarted(std::move(rescanStarted)) {}

std::vector<CEntryCommands::STarget> CEntryCommands::Targets(bool all) const {
    std::vector<STarget> targets;
    const SEntryTargets given = m_fnTargets(all);
    // Nothing is targeted when no listing is shown or when the shown listing has an empty path.
    if (!given.shown || given.shown->path.empty())
        return targets;
    const SListing& shown = *given.shown;
    if (given.treeFolder) {
        // Only a folder of the tree the listing on screen came from.
        if (!shown.tree || given.tree != shown.tree || *given.treeFolder >= shown.tree->FolderCount())
            return targets;
        const STreeFolder& record = shown.tree->Folder(*given.treeFolder);
        if (record.removed)
            return targets;
        STarget target;
        target.path = WithoutTrailingSeparator(CTavrinDoc::TreeFolderPath(shown, *given.treeFolder));
        // An identity exists only when the folder record has its status; the device comes from
        // FolderDevice.
        if (record.hasStatus)
            target.identity = SEntryIdentity{shown.tree->FolderDevice(*given.treeFolder), record.inode};
        // A mount point gets no tree folder, so it can never be rescanned.
        if (!record.mountPoint)
            target.treeFolder = given.treeFolder;
        targets.push_back(std::move(target));
        return targets;
    }
    for (const std::size_t index : given.rows) {
        // Row indexes beyond the listing are skipped silently.
        if (index >= shown.rows.size())
            continue;
        const SFolderEntry& row = shown.rows[index];
        STarget target;
        target.path = shown.path + std::string(shown.Name(row));
        // A row gets an identity only when both the row and the listing have one.
        if (row.hasIdentity && shown.hasIdentity)
            target.identity = shown.Identity(row);
        // Only a single folder is rescanned: finding it costs a pass over
        // the folder's entries, not to be made for each of many rows.
        if (given.rows.size() == 1)
            target.treeFolder = RowFolder(shown, index);
        targets.push_back(std::move(target));
    }
    return targets;
}

void CEntryCommands::CheckIdentity(const STarget& target) const {
    // An entry whose identity was never read cannot be told from another.
    if (!target.identity || m_pIdentities->Read(target.path) != target.identity)
        throw CFileException(kChangedSinceListed, EscapeName(target.path));
}

bool CEntryCommands::OnCommand(int id) {
    switch (id) {
    case ID_OPEN_ENTRY:
    case ID_OPEN_CONTAINING: {
        // A scan's entries are another machine's: the path here is not theirs.
        if (m_doc.IsImported())
            return true;
        const std::vector<STarget> targets = Targets(true);
        // Anything other than exactly one target is treated as handled and does nothing.
        if (targets.size() != 1)
            return true;
        CheckIdentity(targets.front());
        // The call keeps its launcher: it may be let go, still waiting on
        // the desktop, when the window closes.
        std::shared_ptr<IDesktopLauncher> launcher = m_pLauncher;
        std::function<std::string()> call = [launcher, id, path = targets.front().path] {
            return id == ID_OPEN_ENTRY ? launcher->Open(path) : launcher->ShowInFileManager(path);
        };
        if (m_fnHandOver) {
            m_fnHandOver(std::move(call));
            return true;
        }
        // When no hand-over is set, the call runs here, and any non-empty failure text becomes a
        // runtime_error.
        const std::string failure = call();
        if (!failure.empty())
            throw std::runtime_error(failure);
        return true;
    }
    case ID_COPY_PATH: {
        std::vector<std::string> paths;
        for (const STarget& target : Targets(true))
            paths.push_back(target.path);
        // The clipboard is left as it was when there are no paths.
        if (!paths.empty())
            QApplication::clipboard()->setMimeData(PathsMimeData(paths));
        return true;
    }
    case ID_RESCAN_FOLDER: {
        const std::vector<STarget> targets = Targets(true);
        if (targets.size() != 1 || !targets.front().treeFolder)
            return true;
        // m_fnRescanStarted is called only when the document says the rescan started.
        if (m_doc.RescanTreeFolder(*targets.front().treeFolder) && m_fnRescanStarted)
            m_fnRescanStarted();
        return true;
    }
    default:
        // Returning false leaves the command id to other handlers.
        return false;
    }
}

bool CEntryCommands::OnUpdateCommand(int id, SCommandUI& ui) {
    if (id == ID_OPEN_ENTRY || id == ID_OPEN_CONTAINING || id == ID_RESCAN_FOLDER) {
        const SEntryTargets given = m_fnTargets(false);
        // Before any targets are built, the command is disabled unless there is a tree folder or
        // exactly one row.
        if (!given.treeFolder && given.rows.size() != 1) {
            ui.enabled = false;
            return true;
        }
    }
    switch (id) {
    case ID_OPEN_ENTRY:
    case ID_OPEN_CONTAINING: {
        const std::vector<STarget> targets = Targets(false);
        // An identity is also required here, because CheckIdentity in OnCommand would throw
        // without one.
        ui.enabled = targets.size() == 1 && targets.front().identity.has_value();
        return true;
    }
    case ID_COPY_PATH: {
        // Asked after every command: a selection of a million rows is not
        // turned into paths for it.
        const SEntryTargets given = m_fnTargets(false);
        ui.enabled = given.shown && !given.shown->path.empty() &&
                     (given.treeFolder ? given.tree && given.tree == given.shown->tree : !given.rows.empty());
        return true;
    }
    case ID_RESCAN_FOLDER: {
        const std::vector<STarget> targets = Targets(false);
        // Disabled for mount points and for any selection that is not a single folder.
        ui.enabled = targets.size() == 1 && targets.front().treeFolder.has_value();
        return true;
    }
    default:
        return false;
    }
}
