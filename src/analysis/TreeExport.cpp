#include "analysis/TreeExport.h"

#include "analysis/ExportFormat.h"
#include "analysis/NcduReader.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Large enough that a piece costs the sink little beside building it.
constexpr std::size_t kPieceSize = std::size_t{1} << 18;

// The mode of every symbolic link on Linux (S_IFLNK | 0777: a link's own
// permissions are fixed), so the one kind a reader can only tell from the
// mode is told without making up anything.
constexpr std::uint32_t kLinkMode = 0120777;

std::int32_t ClusterSizeOf(const CFolderTree& tree) {
    const TByteCount cluster = tree.Cluster();
    if (cluster == 0 || cluster > TByteCount{std::numeric_limits<std::int32_t>::max()})
        return 0; // not a size to record
    return static_cast<std::int32_t>(cluster);
}

void SetOwner(SExportInfo& info, const STreeOwner& owner) {
    info.hasOwner = true;
    info.uid = owner.uid;
    info.gid = owner.gid;
    info.mode = owner.mode;
}

// A folder's own object. Its status is its record's; its length, owner and
// mode only a tree that keeps owners has.
SExportInfo FolderInfo(const CFolderTree& tree, std::uint32_t index, std::string_view name, bool root) {
    const STreeFolder& folder = tree.Folder(index);
    SExportInfo info;
    info.name = name;
    info.hasLength = false;
    if (const SFolderOwner own = tree.FolderOwner(index); folder.hasStatus && own.owner.mode != 0) {
        info.hasLength = true;
        info.length = own.length;
        SetOwner(info, own.owner);
    }
    info.blocks = folder.hasStatus ? folder.ownBlocks : 0;
    // A folder on another device than its parent's (a subvolume) says so,
    // as the walk's own export does.
    info.device = tree.FolderDevice(index);
    info.writeDevice = root || info.device != tree.FolderDevice(folder.parent);
    // Not read to its end covers one that could not be opened and one a
    // stop kept the walk from (never ended).
    info.readError = !folder.hasStatus || folder.unopened || !folder.ended || !folder.read;
    info.hasModified = folder.hasStatus && folder.hasModified;
    info.modified = folder.modified;
    return info;
}

// folderDevice: the device of the folder that holds entry.
SExportInfo EntryInfo(const STreeEntry& entry, std::uint64_t folderDevice) {
    SExportInfo info;
    info.name = entry.name;
    info.length = entry.length;
    info.blocks = entry.blocks;
    // A folder's device is written with the folder (FolderInfo); an entry
    // on another device than its folder's says so itself, as a reader
    // takes the folder's for an entry that gives none.
    info.writeDevice = entry.device != folderDevice;
    info.device = entry.device;
    info.hardLinks = entry.links > 1;
    info.inode = entry.inode;
    info.links = entry.links;
    info.notRegular = entry.kind != ETreeKind::File;
    if (entry.owner.mode != 0)
        SetOwner(info, entry.owner);
    else
        info.mode = entry.kind == ETreeKind::Link ? kLinkMode : 0;
    info.hasModified = entry.hasModified;
    info.modified = entry.modified;
    return info;
}

// What is left to write: a sub-folder, or the "]" that closes a folder
// once everything below it is written.
struct SPending {
    std::uint32_t folder = 0;
    bool close = false;
    std::string_view name; // the folder's name, in the tree's memory
};

// Deeper than any import reads, tavrin's own included: refused rather than
// written to no use.
[[noreturn]] void ThrowTooDeep(std::size_t maxDepth) {
    throw std::length_error("The folder is nested more than " + std::to_string(maxDepth) +
                            " levels deep; a scan of it could not be read again.");
}

// Whether the folder of a sub-folder's entry is written as a folder (an
// array) rather than as an excluded mount point or not at all.
bool WrittenAsFolder(const STreeFolder& sub) {
    return !sub.removed && !sub.mountPoint;
}

class CTreeWriter {
  public:
    CTreeWriter(const CFolderTree& tree, const TExportSink& sink, std::size_t maxDepth)
        : m_tree(tree), m_sink(sink), m_maxDepth(maxDepth) {
        m_text.reserve(kPieceSize + 8192);
    }

    bool Write(std::uint32_t folder, std::string_view rootName, std::string_view version) {
        // Known before anything is written, so that a refused tree leaves
        // nothing cut short behind (standard output cannot be taken back).
        if (TreeExportDepth(m_tree, folder) > m_maxDepth)
            ThrowTooDeep(m_maxDepth);
        AppendExportHeader(m_text, version, m_tree.WalkedAt(), ClusterSizeOf(m_tree));
        Open(folder, rootName, true);
        while (!m_pending.empty() && m_ok) {
            const SPending next = m_pending.back();
            m_pending.pop_back();
            if (next.close) {
                m_text += ']';
                --m_depth;
                continue;
            }
            m_text += ",\n";
            Open(next.folder, next.name, false);
        }
        m_text += "]\n";
        Flush();
        return m_ok;
    }

  private:
    // Writes the folder's object and its non-folder entries, and leaves its
    // sub-folders and its closing on the stack.
    void Open(std::uint32_t folder, std::string_view name, bool root) {
        if (++m_depth > m_maxDepth)
            ThrowTooDeep(m_maxDepth);
        m_text += '[';
        AppendExportInfo(m_text, FolderInfo(m_tree, folder, name, root));
        m_pending.push_back({folder, true, {}});
        const std::size_t first = m_pending.size();
        const std::uint64_t device = m_tree.FolderDevice(folder);
        m_tree.ForEachEntry(folder, [&](const STreeEntry& entry) {
            if (entry.removed || !m_ok)
                return;
            if (entry.kind == ETreeKind::Folder) {
                const STreeFolder& sub = m_tree.Folder(entry.folder);
                if (sub.removed)
                    return;
                if (entry.mountPoint || sub.mountPoint) {
                    m_text += ",\n";
                    AppendExportMountPoint(m_text, entry.name);
                } else {
                    m_pending.push_back({entry.folder, false, entry.name});
                }
                return;
            }
            m_text += ",\n";
            if (entry.hasStatus)
                AppendExportInfo(m_text, EntryInfo(entry, device));
            else
                AppendExportUnreadable(m_text, entry.name);
            if (m_text.size() >= kPieceSize)
                Flush();
        });
        // Taken from the back: the first sub-folder goes first.
        std::reverse(m_pending.begin() + static_cast<std::ptrdiff_t>(first), m_pending.end());
        if (m_text.size() >= kPieceSize)
            Flush();
    }

    void Flush() {
        if (m_ok && !m_text.empty())
            m_ok = m_sink(m_text);
        m_text.clear();
    }

    const CFolderTree& m_tree;
    const TExportSink& m_sink;
    std::string m_text;
    std::vector<SPending> m_pending;
    std::size_t m_maxDepth;
    std::size_t m_depth = 0; // folders open in the text
    bool m_ok = true;
};

} // namespace

bool WriteTreeExport(const CFolderTree& tree, std::uint32_t folder, std::string_view rootName,
                     std::string_view version, const TExportSink& sink, std::size_t maxDepth) {
    return CTreeWriter(tree, sink, maxDepth).Write(folder, rootName, version);
}

std::size_t TreeExportDepth(const CFolderTree& tree, std::uint32_t folder) {
    // Through the folders' own table, not their entries: a folder's
    // sub-folders are its records' children, whatever their indices.
    struct SLevel {
        std::uint32_t folder;
        std::size_t depth;
    };
    std::vector<SLevel> pending{{folder, 1}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        const SLevel level = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level.depth);
        const STreeFolder& record = tree.Folder(level.folder);
        for (std::uint32_t c = 0; c < record.childCount; ++c) {
            if (WrittenAsFolder(tree.Folder(record.firstChild + c)))
                pending.push_back({record.firstChild + c, level.depth + 1});
        }
    }
    return deepest;
}
