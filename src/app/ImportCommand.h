#pragma once

#include "analysis/FolderTree.h"
#include "analysis/NcduReader.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Lists a scan read from source (a file exported by tavrin, ncdu or gdu)
// without a window, as --list lists a walked folder: its root's rows, or the
// largest files below it, text or JSON, with a summary that says the listing
// is an imported scan. file: the file's name as the user gave it, for the
// messages. A damaged file writes nothing on out and says on err what is
// wrong and where. Returns the exit status: 0 listed, 1 the scan could not be
// read or the listing could not be written.
int RunImportListCommand(INcduSource& source, const std::string& file, bool json, ESizeMeasure measure,
                         std::size_t largest, std::FILE* out, std::FILE* err);
