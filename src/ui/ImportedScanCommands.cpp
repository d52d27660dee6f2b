#include "ui/ImportedScanCommands.h"

#include "commands/TavrinDoc.h"
#include "shell/CommandIds.h"

namespace {

// Why Go up does nothing at the root of an imported scan.
constexpr const char* kNothingAboveScan = "The imported scan holds nothing above this folder";

} // namespace

bool CImportedScanCommands::ActsOnDisk(int id) {
    switch (id) {
    case ID_DELETE_ENTRY:
    case ID_TRASH_ENTRY:
    case ID_RESCAN:
    case ID_RESCAN_FOLDER:
    case ID_OPEN_ENTRY:
    case ID_OPEN_CONTAINING:
        return true;
    default:
        return false;
    }
}

bool CImportedScanCommands::OnCommand(int id) {
    // Never reached while disabled; taken, so that no later target runs it.
    return ActsOnDisk(id) || (id == ID_GO_UP && !m_doc.CanGoUp());
}

bool CImportedScanCommands::OnUpdateCommand(int id, SCommandUI& ui) {
    if (ActsOnDisk(id)) {
        ui.enabled = false;
        ui.reason = kNotForImportedScan;
        return true;
    }
    if (id == ID_GO_UP && !m_doc.CanGoUp()) {
        ui.enabled = false;
        ui.reason = kNothingAboveScan;
        return true;
    }
    return false;
}
