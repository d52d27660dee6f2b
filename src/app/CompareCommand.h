#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "app/ListCommand.h"

#include <cstdio>
#include <string>

// Lists PATH without a window with each entry's change since the scan in
// oldFile (a file exported by tavrin, ncdu or gdu; "-" for standard input):
// the lines of --list with a fifth column, Change, the entries the older
// scan had and PATH has not after them, and the summary line saying the
// folder's change and the older scan's time (see WriteListingOut). Entries
// are matched by their path below each scan's root (CompareListing).
//
// PATH is walked now, as RunListCommand walks it, or, when it is a regular
// file, read as the newer scan. oldFile is read first, so that a damaged
// one costs no walk: its fault, with where it lies in the file, goes to err
// and nothing to out; so does any other failure. summaryPlace: as for
// RunListCommand. Returns the exit status as RunListCommand does: 0 listed;
// 1 a scan could not be read, the folder could not be listed or the output
// could not be written; 2 for an empty path.
int RunCompareListCommand(const std::string& oldFile, const std::string& path, bool json,
                          const std::string& currentFolder, IFolderWalker& walker, const IDiskQuery& disk,
                          std::FILE* out, std::FILE* err, ESizeMeasure measure = ESizeMeasure::Listing,
                          ESummaryPlace summaryPlace = ESummaryPlace::WithRows);
