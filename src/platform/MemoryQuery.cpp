/*
 * Reads total and available memory in bytes from the kernel's /proc/meminfo text.
 */
#include "platform/MemoryQuery.h"

#include "platform/internal/SystemText.h"

#include <sstream>

std::optional<SMemoryStatus> ParseMemInfo(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kibibytes = 0;
        std::string unit;
        // Lines without a key followed by a number are skipped; a missing unit leaves the value
        // unscaled.
        if (!(fields >> key >> kibibytes))
            continue;
        fields >> unit;
        // Only "kB" is scaled, by 1024: "MemTotal: 16 kB" gives 16384.
        const std::uint64_t scale = unit == "kB" ? 1024 : 1;
        if (key == "MemTotal:")
            total = kibibytes * scale;
        else if (key == "MemAvailable:")
            available = kibibytes * scale;
    }
    // Both figures are required; a later line with the same key overwrites an earlier one.
    if (!total || !available)
        return std::nullopt;
    return SMemoryStatus{*total, *available};
}

std::optional<SMemoryStatus> QueryMemory() {
    const std::optional<std::string> text = ReadTextFile("/proc/meminfo");
    return text ? ParseMemInfo(*text) : std::nullopt;
}
