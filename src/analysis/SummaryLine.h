#pragma once

#include "analysis/ByteCount.h"
#include "analysis/DiskQuery.h"
#include "analysis/FolderTree.h"

#include <cstdint>
#include <string>

// The one-line summary of a listed folder:
//   "16k in 2 files / 12.3G free on drive /home  [cluster size=4096]"
// or, when the filesystem of path cannot be queried, "0 in 0 files / Unavailable".
// total is the folder's size on disk, count the number of rows (folders
// included; "files" stays plural), clusterSize the value the sizes were counted
// with. Under the allocated measure the size reads "16k allocated in 2 files".
// The disk is queried afresh. The count shows as the low 32 bits read
// as a signed number, which is the count itself below 2,147,483,648. The
// mount point is escaped as EscapeName does, so the line is shown as it is.
// incomplete: rows a stopped walk cut short; when not 0 the count is
// followed by " (3 rows incomplete: the walk was stopped)".
std::string FormatSummary(TByteCount total, std::uint64_t count, const std::string& path,
                          std::int32_t clusterSize, const IDiskQuery& disk,
                          ESizeMeasure measure = ESizeMeasure::Listing, std::uint64_t incomplete = 0);

// What the sizes of a listing count, for the window's status line after the
// summary: "[Size: length plus one cluster an entry]", or under the
// allocated measure "[Size: blocks allocated on disk, a file of several
// links once]".
std::string MeasureNote(ESizeMeasure measure);

// The listing's summary and, two spaces after it, MeasureNote of its
// measure: the line the window shows and prints.
struct SListing;
std::string MeasuredSummary(const SListing& listing);

// The same in full, for the Size heading's tooltip: which measure is shown,
// what it counts (with clusterSize, the bytes a cluster was counted as) and
// how to switch to the other one.
std::string MeasureDescription(ESizeMeasure measure, std::int32_t clusterSize);
