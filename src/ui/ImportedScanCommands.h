#pragma once

// First on the window's command route while the listing shown is of an
// imported scan: the commands that would act on the disk (delete, trash,
// walk again, hand an entry to the desktop) are disabled and say why, so
// that none of them ever reaches a path of this machine that happens to
// match the scan's. Going up stops at the scan's root.

#include "shell/CommandTarget.h"

class CTavrinDoc;

class CImportedScanCommands : public ICommandTarget {
  public:
    // doc outlives the object.
    explicit CImportedScanCommands(const CTavrinDoc& doc) : m_doc(doc) {}

    // Whether command id acts on the disk.
    static bool ActsOnDisk(int id);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

  private:
    const CTavrinDoc& m_doc;
};
