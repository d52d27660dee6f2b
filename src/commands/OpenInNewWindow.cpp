#include "commands/TavrinDoc.h"

#include "analysis/PathRules.h"
#include "commands/ProcessStarter.h"

#include <cstdio>
#include <optional>
#include <string>

bool CTavrinDoc::OpenInNewWindow(const SListing& shown, std::size_t row, IProcessStarter& starter) {
    if (row >= shown.rows.size() || shown.path.empty())
        return false;
    const std::string_view name = shown.Name(shown.rows[row]);
    if (name.empty())
        return false;
    std::string fullPath = ChildPath(shown.path, name, kNativeSeparator);
    if (fullPath.front() != kNativeSeparator) {
        // A path typed in Select disk may be relative (to this process's
        // current folder). The new window gets it in full: "-d/sub/" must not
        // read as a switch. The current folder is put before it as it is, so
        // ".." and links mean what they meant to the listing.
        const std::optional<std::string> currentFolder = starter.CurrentFolder();
        if (!currentFolder)
            return false;
        fullPath = WithTrailingSeparator(*currentFolder, kNativeSeparator) + fullPath;
    }
    // A link to a folder opens the folder, as naming that path on the command
    // line does. Nothing is changed either way.
    if (!starter.IsFolder(fullPath))
        return false;
    const int error = starter.Start(WithTrailingSeparator(fullPath, kNativeSeparator));
    if (error != 0) {
        std::printf("CreateProcess failed (%d).\n", error);
        std::fflush(stdout);
        return false;
    }
    return true;
}
