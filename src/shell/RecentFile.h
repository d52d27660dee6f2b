#pragma once

#include <string>

// One entry of the recently used list: a folder that was listed, or a scan
// file that was read (reopened as a scan, never walked).
struct SRecentFile {
    std::string path; // full, exact bytes
    bool scan = false;

    bool operator==(const SRecentFile&) const = default;
};
