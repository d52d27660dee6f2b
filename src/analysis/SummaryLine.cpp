#include "analysis/SummaryLine.h"

#include "analysis/NameText.h"
#include "analysis/SizeText.h"

std::string FormatSummary(TByteCount total, std::uint64_t count, const std::string& path,
                          std::int32_t clusterSize, const IDiskQuery& disk, ESizeMeasure measure,
                          std::uint64_t incomplete) {
    std::string line = FormatSize(total);
    line += measure == ESizeMeasure::Allocated ? " allocated in " : " in ";
    line += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    line += " files";
    if (incomplete != 0) {
        line += " (" + std::to_string(incomplete) + (incomplete == 1 ? " row" : " rows");
        line += " incomplete: the walk was stopped)";
    }
    line += " / ";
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
