#pragma once

// The delete as the system does it safely: every step relative to an open
// folder, so that no path is ever resolved twice and no link is followed.

#include "analysis/TreeRemover.h"

#include <functional>
#include <string>

// ITreeRemover on descriptors.
//
// The listed folder is opened by its path as the listing opened it (a link
// named as the folder itself followed) and must be the folder that was
// listed; the selected entry's status, taken without following a link, must
// have the identity and the kind it was listed with, and a selected folder
// must still be that folder once opened. Otherwise nothing is removed and
// the removal fails with kChangedSinceListed naming the folder (with its
// trailing separator) or the entry. An entry listed without an identity is
// refused the same way.
//
// The name may pass to another entry between any check and a removal by
// name (a rename or an exchange with an entry of another folder), so the
// selected entry is first renamed, within its folder and never over another
// entry, to a name of the removal's own (".tavrin-delete-" and 16 random hex
// digits), and only what then has that name is checked and removed. What
// is not the listed entry, and whatever is left of it when the removal
// fails or stops part way, gets its name back; when that name was taken
// meanwhile the failure says so with both names.
//
// A folder is emptied depth first through descriptors opened without
// following links, and checked to be the very folder whose status was taken;
// an entry that changes kind while it is removed (a folder swapped for a
// link) is looked at again, never followed. A folder on which anything is
// mounted, or that lies on another filesystem, is not entered: the removal
// ends there with the sharing-violation text. A folder of the tree that lacks
// the owner's read, write or search permission is given them before it is
// emptied; nothing else is changed. Any depth is removed with a bounded
// number of descriptors: levels beyond a few are closed and found again
// through "..", checked to be the same folder.
//
// Failures end the removal with the texts users know: access refused
// (EACCES, EPERM, EROFS) "Access to %1 was denied.", ENOENT "%1 was not
// found.", ENAMETOOLONG or EINVAL "%1 contains an invalid path.", EBUSY or
// ETXTBSY "A sharing violation occurred while accessing %1.", anything else
// "%1: " and the system's own text. A selected entry whose status cannot be
// read is not found; an entry inside a folder that vanishes while the folder
// is removed is simply gone.
class CTreeRemover : public ITreeRemover {
  public:
    // Called with the folder's descriptor and an entry's name after the
    // entry's status was taken and before it is opened as a folder (the
    // selected folder by the name it was set aside under); for
    // tests that change the tree at that very moment. Empty: nothing.
    using BeforeOpen = std::function<void(int folderFd, const char* name)>;

    CTreeRemover() = default;
    explicit CTreeRemover(BeforeOpen beforeOpen) : m_beforeOpen(std::move(beforeOpen)) {}

    bool Remove(const SRemoveTarget& target, const std::atomic<bool>* stop) override;

  private:
    BeforeOpen m_beforeOpen;
};
