/*
 * Builds the text shown with a listing: FormatSummary's one line of total, row count and free
 * space, and the notes on which size measure is in use. FormatSummary asks the disk each time it
 * runs, and MeasuredSummary adds MeasureNote to the summary a listing already holds.
 */
#include "analysis/SummaryLine.h"

#include "analysis/Listing.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"

std::string FormatSummary(TByteCount total, std::uint64_t count, const std::string& path,
                          std::int32_t clusterSize, const IDiskQuery& disk, ESizeMeasure measure,
                          std::uint64_t incomplete) {
    std::string line = FormatSize(total);
    line += measure == ESizeMeasure::Allocated ? " allocated in " : " in ";
    // A count of 3,000,000,000 has the same low 32 bits as -1,294,967,296, so that is the number
    // shown.
    line += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    line += " files";
    if (incomplete != 0) {
        // One incomplete row reads "1 row"; any other number reads "rows".
        line += " (" + std::to_string(incomplete) + (incomplete == 1 ? " row" : " rows");
        line += " incomplete: the walk was stopped)";
    }
    line += " / ";
    // With no disk answer the cluster size is left out as well, so the line ends at "Unavailable".
    if (const auto space = disk.QueryDisk(path)) {
        line += FormatSize(space->freeBytes);
        line += " free on drive ";
        // A mount point is a path like any other: any bytes, line breaks
        // included. It is shown the way names are, so the line stays one
        // readable line in the status bar, on paper and in --list.
        line += EscapeName(space->mountPoint);
        line += "  [cluster size=";
        line += std::to_string(clusterSize);
        line += ']';
    } else {
        line += "Unavailable";
    }
    return line;
}

std::string MeasureNote(ESizeMeasure measure) {
    return measure == ESizeMeasure::Allocated
               ? "[Size: blocks allocated on disk, a file of several links once]"
               : "[Size: length plus one cluster an entry]";
}

std::string MeasuredSummary(const SListing& listing) {
    return listing.summary + "  " + MeasureNote(listing.measure);
}

std::string MeasureDescription(ESizeMeasure measure, std::int32_t clusterSize) {
    if (measure == ESizeMeasure::Allocated)
        return "Allocated Sizes: the blocks each entry takes on disk, a folder with everything below "
               "it; a file of several hard links counts once, shared among its names.\n"
               "View, Allocated Sizes again shows each entry's length plus one cluster.";
    // Only this measure names the cluster size, since it adds that many bytes to each entry.
    return "Size: each entry's length plus one cluster (" + std::to_string(clusterSize) +
           " bytes), a folder with everything below it.\n"
           "View, Allocated Sizes shows the blocks on disk instead.";
}
