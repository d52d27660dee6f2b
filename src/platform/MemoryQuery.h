#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SMemoryStatus {
    std::uint64_t totalBytes = 0;     // physical memory
    std::uint64_t availableBytes = 0; // what new work can have without swapping
};

// Reads the kernel's memory figures (MemTotal, MemAvailable of /proc/meminfo);
// nullopt when they cannot be read.
std::optional<SMemoryStatus> QueryMemory();

// Parses text in the form of /proc/meminfo; nullopt when a figure is missing.
std::optional<SMemoryStatus> ParseMemInfo(const std::string& text);
