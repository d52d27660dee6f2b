#pragma once

// The depth-first traversal of a folder tree on disk that the walk and the
// remover share: the stack of levels from the folder it starts in down to
// the one it is in, in memory rather than on the call stack, so that any
// depth fits. A level is an open folder, or one closed to spare
// descriptors, found again through ".." on the way back only when it is
// still the very folder that was left. What is done at a level (reading
// it, counting it, emptying and removing it) is the caller's. Internal to
// the platform layer.

#include "platform/internal/DirectoryRead.h"
#include "platform/internal/MountTable.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace scan {

// Whether the entry name of the folder whose mount tree is mounts has
// something mounted on it. A mount point is never entered nor looked at: a
// dead network mount must not stall a traversal.
inline bool IsMountPoint(const SMountNode* mounts, const char* name) {
    if (!mounts)
        return false;
    const SMountNode* node = mounts->Child(name);
    return node && node->mountPoint;
}

// Names of sub-folders kept back while a folder's other entries are dealt
// with: one buffer of NUL-terminated names, so a folder costs one
// allocation, not one per name. Each name carries a number: where the walk
// keeps a tree, the sub-folder's place among its folder's sub-folders (its
// tree index less the folder's first child's), so whichever thread opens it
// knows which folder of the tree it writes.
class CNameList {
  public:
    void Add(const char* name, std::size_t length, std::uint32_t ordinal = 0) {
        const auto* bytes = reinterpret_cast<const char*>(&ordinal);
        m_chars.insert(m_chars.end(), bytes, bytes + sizeof ordinal);
        m_chars.insert(m_chars.end(), name, name + length);
        m_chars.push_back('\0');
        ++m_nCount;
    }
    bool Empty() const { return m_nCount == 0; }
    std::size_t Count() const { return m_nCount; }
    // Iterates: offset 0 is the first name; Next gives the following offset.
    std::size_t End() const { return m_chars.size(); }
    const char* At(std::size_t offset) const { return m_chars.data() + offset + sizeof(std::uint32_t); }
    std::uint32_t Ordinal(std::size_t offset) const {
        std::uint32_t ordinal = 0;
        std::memcpy(&ordinal, m_chars.data() + offset, sizeof ordinal);
        return ordinal;
    }
    std::size_t Next(std::size_t offset) const {
        return offset + sizeof(std::uint32_t) + std::strlen(At(offset)) + 1;
    }

  private:
    std::vector<char> m_chars;
    std::size_t m_nCount = 0;
};

// What the traversal keeps of each level; the walk and the remover derive
// the level they keep from it.
struct STraversalLevel {
    int fd = -1; // -1 while closed to spare descriptors, and once lost
    // The folder's identity, checked when it is found again: set by whoever
    // opened it, or taken when it is closed.
    dev_t device = 0;
    ino_t inode = 0;
    bool identified = false;
    bool held = false;                  // open below the top on a descriptor the budget spared
    bool pinned = false;                // never closed to spare descriptors
    bool lost = false;                  // closed and not found again: nothing more below it is reached
    const SMountNode* mounts = nullptr; // what is mounted below it; null: nothing
    CNameList folders;                  // sub-folders to go into
    std::size_t next = 0;               // offset in folders of the next one

    bool HasNext() const { return !lost && next < folders.End(); }
    const SMountNode* MountsOf(const char* name) const { return mounts ? mounts->Child(name) : nullptr; }
};

// How CFolderTraversal::Run goes on once a visitor has left the top level.
enum class ELeave {
    Pop,  // the level is done: it is closed and its parent is the top again
    Stay, // the level stays on top, with more to go into (read again)
    End,  // the traversal ends here, levels and all
};

// The stack of one traversal, on one thread. TLevel derives from
// STraversalLevel. TBudget shares out the descriptors for levels kept open
// below the top: ReserveDescriptor() (never waits; false when none is left),
// ReleaseDescriptor(), Opened() for each level the traversal opens itself
// (found again), and Closed() for each level's descriptor it closes,
// whoever opened it. The top level and the sub-folder being
// opened under it use the traversal's own two descriptors; up to maxHeld
// levels below the top stay open as the budget allows, the ones nearest the
// top (gone back to soonest), and the farther ones are closed. Every level
// still open when the traversal goes is closed then.
template <class TLevel, class TBudget> class CFolderTraversal {
    static_assert(std::is_base_of_v<STraversalLevel, TLevel>);
    // The name being gone into lies in its level's list, which must stay
    // where it is while the stack grows.
    static_assert(std::is_nothrow_move_constructible_v<TLevel>);

  public:
    // folderFlags: how a folder is opened again through "..".
    CFolderTraversal(TBudget& budget, std::size_t maxHeld, int folderFlags)
        : m_budget(budget), m_nMaxHeld(maxHeld), m_nFolderFlags(folderFlags) {}
    ~CFolderTraversal() {
        while (!m_levels.empty()) {
            Forget(m_levels.back());
            m_levels.pop_back();
        }
    }
    CFolderTraversal(const CFolderTraversal&) = delete;
    CFolderTraversal& operator=(const CFolderTraversal&) = delete;

    std::size_t Depth() const { return m_levels.size(); }
    TLevel& Level(std::size_t index) { return m_levels[index]; }
    const TLevel& Level(std::size_t index) const { return m_levels[index]; }
    TLevel& Top() { return m_levels.back(); }
    TLevel& Parent() { return m_levels[m_levels.size() - 2]; }

    // Goes into level, the sub-folder of the top just opened (or, on an
    // empty stack, the folder the traversal starts in); it is the top from
    // now on, and its descriptor is the traversal's from now on, even when
    // this throws. The level that was the top is held open when the budget
    // allows, else closed.
    void Push(TLevel&& level) {
        if (!m_levels.empty())
            HoldOrClose(m_levels.back());
        try {
            if (m_levels.empty())
                m_levels.reserve(64);
            m_levels.push_back(std::move(level));
        } catch (...) {
            Forget(level);
            throw;
        }
    }

    // Leaves the top level, closing it; its parent is the top again and,
    // when it was held, gives its descriptor back to the budget.
    void Pop() {
        Forget(m_levels.back());
        m_levels.pop_back();
        if (m_levels.empty())
            return;
        Unhold(m_levels.back(), false);
        m_nFirstHeld = std::min(m_nFirstHeld, m_levels.size() - 1);
    }

    // Makes sure the parent of the top is open, finding it again through
    // ".." when it was closed: taken only when it has the identity it had
    // when it was left, as a folder renamed away meanwhile leads elsewhere.
    // False when it cannot be had: it is lost from then on, and error is
    // why its open failed, or 0 when ".." is another folder. A parent found
    // again is open on the descriptor a sub-folder is opened with: it is
    // held or closed again when the top opens one.
    bool FindParent(int& error) {
        error = 0;
        TLevel& top = m_levels.back();
        TLevel& parent = m_levels[m_levels.size() - 2];
        if (parent.fd >= 0)
            return true;
        if (parent.lost)
            return false;
        parent.lost = true;
        if (top.fd < 0)
            return false;
        const int again = OpenAtReleasing(top.fd, "..", m_nFolderFlags, [this] { return CloseAncestors(); });
        if (again < 0) {
            error = errno;
            return false;
        }
        struct stat status {};
        if (::fstat(again, &status) != 0 || status.st_dev != parent.device || status.st_ino != parent.inode) {
            ::close(again);
            return false;
        }
        parent.fd = again;
        parent.lost = false;
        m_budget.Opened();
        m_nFirstHeld = std::min(m_nFirstHeld, m_levels.size() - 2);
        return true;
    }

    // Closes every level below the top that may be closed, for when the
    // system has no descriptor to give; true when it closed any.
    bool CloseAncestors() {
        bool closed = false;
        for (std::size_t index = m_nFirstHeld; index + 1 < m_levels.size(); ++index) {
            TLevel& level = m_levels[index];
            if (level.fd >= 0 && !level.pinned)
                closed = Close(level, false) || closed;
        }
        m_nFirstHeld = m_levels.size() - 1;
        return closed;
    }

    // How many levels are open.
    long OpenCount() const {
        return static_cast<long>(std::count_if(m_levels.begin(), m_levels.end(),
                                               [](const TLevel& level) { return level.fd >= 0; }));
    }

    // Goes depth first from the top until only the first level is left with
    // nothing more to go into (true), or the visitor ends the traversal
    // (false). visitor.Enter(at): go into, or deal otherwise with, the
    // sub-folder at offset at in the top's list (already stepped past);
    // false ends the traversal. visitor.Leave(found, error): the top has
    // nothing more to go into (or is lost), and its parent is open when
    // found (else it is lost, error as FindParent gives it); what next.
    template <class TVisitor> bool Run(TVisitor& visitor) {
        for (;;) {
            TLevel& top = m_levels.back();
            if (top.HasNext()) {
                const std::size_t at = top.next;
                top.next = top.folders.Next(at);
                if (!visitor.Enter(at))
                    return false;
                continue;
            }
            if (m_levels.size() == 1)
                return true;
            int error = 0;
            const bool found = FindParent(error);
            switch (visitor.Leave(found, error)) {
            case ELeave::Pop:
                Pop();
                break;
            case ELeave::Stay:
                break;
            case ELeave::End:
                return false;
            }
        }
    }

  private:
    // The level was the top and a sub-folder of it is being gone into.
    void HoldOrClose(TLevel& level) {
        if (level.fd < 0 || level.pinned || level.held)
            return;
        if (m_nHeld < m_nMaxHeld && m_budget.ReserveDescriptor()) {
            level.held = true;
            ++m_nHeld;
            return;
        }
        // The farthest held level is the last to be gone back to: it gives
        // its descriptor to this one.
        if (CloseFarthest()) {
            level.held = true;
            ++m_nHeld;
            return;
        }
        Close(level, false);
    }

    // Closes the held level farthest from the top, keeping its share of the
    // budget for the caller; false when none could be.
    bool CloseFarthest() {
        for (; m_nFirstHeld + 1 < m_levels.size(); ++m_nFirstHeld) {
            TLevel& level = m_levels[m_nFirstHeld];
            if (!level.held)
                continue;
            if (!Close(level, true))
                return false;
            ++m_nFirstHeld;
            return true;
        }
        return false;
    }

    // Closes level to spare its descriptor, keeping its identity to check
    // it by when it is found again; false, leaving it open, when that
    // identity cannot be had. keep: a held level's share of the budget is
    // not given back.
    bool Close(TLevel& level, bool keep) {
        if (level.fd >= 0) {
            if (!level.identified) {
                struct stat status {};
                if (::fstat(level.fd, &status) != 0)
                    return false;
                level.device = status.st_dev;
                level.inode = status.st_ino;
                level.identified = true;
            }
            ::close(level.fd);
            level.fd = -1;
            m_budget.Closed();
        }
        Unhold(level, keep);
        return true;
    }

    // Closes level for good.
    void Forget(TLevel& level) {
        if (level.fd >= 0) {
            ::close(level.fd);
            level.fd = -1;
            m_budget.Closed();
        }
        Unhold(level, false);
    }

    void Unhold(TLevel& level, bool keep) {
        if (!level.held)
            return;
        level.held = false;
        --m_nHeld;
        if (!keep)
            m_budget.ReleaseDescriptor();
    }

    TBudget& m_budget;
    const std::size_t m_nMaxHeld;
    const int m_nFolderFlags;
    std::vector<TLevel> m_levels;
    std::size_t m_nHeld = 0;
    // No level below this one is held.
    std::size_t m_nFirstHeld = 0;
};

} // namespace scan
