#pragma once

#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"
#include "analysis/FolderWalker.h"
#include "analysis/Listing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Lists the folder path without a window: a document refreshes it and the
// listing is written straight from the value on out (text or JSON). Messages
// go to err: the cluster-size message, why the folder could not be listed, and
// one line when entries below could not be read in full. When err is a terminal, one
// progress line ("N entries counted") is kept there while the walk runs and
// erased before anything else is written; Ctrl-C then erases it and ends the
// program as the signal would.
//
// path is made absolute by its text alone against currentFolder. Returns the
// exit status: 0 listed, 1 the folder could not be listed (its empty listing
// and summary are still written), the walk could not go on, or the output
// could not be written; 2 for an empty path.
// measure: what the sizes are (ESizeMeasure); the summary and the JSON say it.
// largest not 0: instead of the listing, the largest files at any depth
// below the folder (LargestFiles), at most largest of them, one a line as
// Size<TAB>Path with the path relative to the folder and escaped as names
// are; or, with json, one object {"path", "measure", "count", "files":
// [{"path", "size", "sizeText"}]}. The exit status and standard error are as
// for the listing.
int RunListCommand(const std::string& path, bool json, const std::string& currentFolder,
                   IFolderWalker& walker, const IDiskQuery& disk, std::FILE* out, std::FILE* err,
                   ESizeMeasure measure = ESizeMeasure::Listing, std::size_t largest = 0);

// Writes a listing made otherwise (an imported scan's) as RunListCommand
// writes a walk's: the rows or the largest files, text or JSON, the reason
// when it was not listed and the unreadable line on err. Returns the exit
// status.
int WriteListingOut(const SListing& listing, bool json, std::size_t largest, std::FILE* out, std::FILE* err);

// The line written on standard error when unreadable (folders not read to
// their end plus entries whose status could not be read) is not 0: "1 entry
// below could not be read in full; what it holds is not counted", "3 entries
// below could not be read in full; what they hold is not counted".
std::string UnreadableLine(std::uint64_t unreadable);
