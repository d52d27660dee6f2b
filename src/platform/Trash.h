#pragma once

// Move to Trash the way the desktop's file managers share the trash, so that
// they list what was moved and put it back where it was.

#include "analysis/TreeRemover.h"

#include <functional>
#include <string>
#include <string_view>

// ITreeRemover that moves the listed entry, as it is, into the trash of its
// own filesystem; nothing is ever copied.
//
// The entry is reached and checked exactly as CTreeRemover does: the listed
// folder opened by its path and checked by identity, the entry's status
// taken without following a link and checked by identity and kind; after
// the move the entry now in the trash is checked once more, and one that is
// not the listed entry (swapped in between) is moved back and refused. A
// mount point is refused.
//
// The trash: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) for an entry on the same device as it; otherwise on
// the top folder of the entry's mount, $topdir/.Trash/$uid when .Trash is a
// real folder (not a link) with the sticky bit, else $topdir/.Trash-$uid.
// What is missing of it is made (0700); a user folder in it that is a link
// or another user's is not used. The info file, holding the original path
// percent-encoded (absolute in the home trash, relative to $topdir
// elsewhere) and the local time, is written and synced under a free name
// (NAME, NAME.2, ...) before the entry is renamed into files/ under that
// name; a move that fails takes the info file away again. A folder moved
// with a known size (target.allocated) gets its line in the trash's
// directorysizes, rewritten through a temporary file.
//
// A trash that cannot be used fails with a text naming the entry (%1), where
// the trash is and why, and nothing is moved; other failures carry the
// delete's texts.
class CTrash : public ITreeRemover {
  public:
    // Called with the listed folder's descriptor and the entry's name after
    // the entry was checked and its info file written, right before it is
    // moved; for tests that change the tree at that very moment.
    using BeforeMove = std::function<void(int folderFd, const char* name)>;

    CTrash() = default;
    explicit CTrash(BeforeMove beforeMove) : m_beforeMove(std::move(beforeMove)) {}

    bool Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) override;

  private:
    BeforeMove m_beforeMove;
};

// path as the trash's info files and size cache hold it: every byte but the
// ASCII letters and digits, "-", ".", "_", "~" and "/" as "%XX".
std::string TrashEncode(std::string_view path);
