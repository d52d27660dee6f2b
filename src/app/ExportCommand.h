#pragma once

#include "analysis/NcduReader.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Walks path as --list does (the same walk, its tree kept, its progress line
// on a terminal) and writes the tree in ncdu's export format
// (WriteTreeExport, the writer of the window's export) to file ("-": out).
// The folder is named in the export by its full path (made absolute by its
// text alone against currentFolder, as --list does). file is never written
// through a link and must be a regular file; the export is written beside
// it and replaces it only once whole, so a failed or stopped export leaves
// file as it was. SIGINT, SIGTERM and SIGHUP stop the walk or the writing
// at once; the program then ends as the signal would, leaving file as it
// was. Messages go to err as "tavrin: ...". The whole tree is held in
// memory until it is written (about 40 bytes an entry: a listing's tree
// and each entry's owner and mode, which only this walk keeps).
// Returns the exit status: 0 written (a line on err when entries below
// could not be read in full), 1 the folder could not be opened, the file
// could not be opened or written, or its folders nest deeper than maxDepth
// levels (the deepest an import reads; nothing is then written and file is
// left as it was); 2 for an empty path or file.
int RunExportCommand(const std::string& file, const std::string& path, const std::string& currentFolder,
                     std::FILE* out, std::FILE* err, std::size_t maxDepth = kMaxScanDepth);
