#pragma once

#include "analysis/FolderWalker.h"
#include "analysis/DiskQuery.h"

#include <cstdio>
#include <string>

// Lists the folder path without a window, through the same refresh the window
// uses, on out (text or JSON); messages go to err. path is made absolute by
// its text alone against currentFolder. Returns the exit status: 0 listed, 1
// the folder could not be listed (its empty listing and summary are still
// written) or the output could not be written, 2 for an empty path.
int RunListCommand(const std::string& path, bool json, const std::string& currentFolder,
                   IFolderWalker& walker, const IDiskQuery& disk, std::FILE* out, std::FILE* err);
