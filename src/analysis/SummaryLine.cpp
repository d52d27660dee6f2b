#include "analysis/SummaryLine.h"

#include "analysis/SizeText.h"

std::string FormatSummary(TByteCount total, std::uint64_t count, const std::string& path,
                          std::int32_t clusterSize, const IDiskQuery& disk) {
    std::string line = FormatSize(total);
    line += " in ";
    line += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    line += " files / ";
    if (const auto space = disk.QueryDisk(path)) {
        line += FormatSize(space->freeBytes);
        line += " free on drive ";
        line += space->mountPoint;
        line += "  [cluster size=";
        line += std::to_string(clusterSize);
        line += ']';
    } else {
        line += "Unavailable";
    }
    return line;
}
