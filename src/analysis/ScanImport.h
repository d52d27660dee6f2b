#pragma once

#include "analysis/FolderTree.h"
#include "analysis/Listing.h"
#include "analysis/NcduReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A scan read from a file in ncdu's JSON export form (ncdu 1.9 to 2.x, gdu,
// tavrin's own --export), kept as the same tree a walk keeps, so that the
// list, the tree pane, the treemap and the headless listing show it as they
// show a walk.
//
// What the tree gets from the file:
// - length: "asize"; blocks: "dsize" / 512, rounded up (so both measures);
// - a folder's own blocks: its "dsize"; where a folder has none (gdu writes
//   none) one cluster, what a small folder takes on the filesystems tavrin
//   meets; gdu's older totals on folders (with "items") less what the
//   folder's entries hold;
// - kind: from "mode" when the file has it (ncdu -e, tavrin), else a folder
//   for an array, "other" for "notreg", a file for the rest;
// - several links: "hlnkc" with an "ino" (links from "nlink", else 2), so
//   that the allocated measure shares their blocks among the names; without
//   "ino" there is nothing to say they are one file and each name counts;
// - "excluded" "otherfs"/"othfs"/"kernfs": a mount point; any other reason:
//   the entry as an empty folder or as a file of the sizes given;
// - "read_error": a folder not read to its end, or an entry whose status
//   could not be read;
// - "mtime": the Modified column; none: no time shown;
// - "dev": device of a folder and what it holds (inherited below).
// Every folder costs its "." and ".." clusters, as a walk counts them.

// What tavrin's clusters are taken to be when the file does not say.
inline constexpr std::int32_t kImportClusterSize = 4096;

struct SImportedScan {
    std::shared_ptr<CFolderTree> tree;
    std::string path;     // the scanned folder as the file names it (its root's "name")
    std::string progname; // what wrote the file ("ncdu", "gdu", "tavrin"), may be empty
    std::string progver;
    bool hasTimestamp = false;
    std::int64_t timestamp = 0;                    // when the scan was made, seconds since 1970 UTC
    std::int32_t clusterSize = kImportClusterSize; // what the listing rule adds an entry
    bool clusterSizeRecorded = false;              // the file gave it ("cluster_size", tavrin's export)
};

// Reads a whole scan from source into a tree. Throws CNcduFormatError for a
// damaged file (nothing is kept), whatever the source throws, CImportStopped
// once stop (may be null) is requested (looked at between entries and
// between buffers, and woken for while the source waits),
// std::length_error for a tree beyond the tree's limits, std::bad_alloc.
// counted, when not null, follows the entries read (for a progress line).
// May run on any thread.
SImportedScan ImportScan(INcduSource& source, const CStopSignal* stop = nullptr,
                         std::atomic<std::uint64_t>* counted = nullptr, SNcduLimits limits = {});

// The listing of folder of an imported scan's tree, as ListingFromTree gives
// a walk's, its path the scanned path joined with the folder's relative
// path, and its summary saying what the listing is (ImportedSummary).
SListing ImportedListing(const SImportedScan& scan, std::uint32_t folder, ESizeMeasure measure);

// The summary of a listing of an imported scan: no disk to ask for free
// space, but where the scan was made and when:
//   "16k in 2 files / imported scan of /srv, 15/Dec/2026 10:00:00  [cluster size=4096]"
// "(not dated)" for a file without a timestamp, "cluster size=4096 assumed"
// when the file did not record it. The scanned path is escaped as names are.
std::string ImportedSummary(TByteCount total, std::uint64_t count, const SImportedScan& scan,
                            ESizeMeasure measure);
