#pragma once

#include "analysis/NcduReader.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Walks path and writes it in ncdu's export format to file ("-": out),
// streaming as it walks. The folder is named in the export by its full path
// (made absolute by its text alone against currentFolder, as --list does).
// file is created or emptied, never through a link, and must be a regular
// file; when the export cannot be written in full, what was written to file
// is removed. Messages go to err as "tavrin: ...".
// Returns the exit status: 0 written (a line on err when entries below
// could not be read in full), 1 the folder could not be opened, the file
// could not be opened or written, or its folders nest deeper than maxDepth
// levels (the deepest an import reads; file is then left as it was); 2 for
// an empty path or file.
int RunExportCommand(const std::string& file, const std::string& path, const std::string& currentFolder,
                     std::FILE* out, std::FILE* err, std::size_t maxDepth = kMaxScanDepth);
