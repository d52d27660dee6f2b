#pragma once

#include "analysis/DiskQuery.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// A disk whose free space is a fixed figure less the lengths of the regular
// files below the roots, so that what a delete frees is known to the byte
// and nothing else on the real filesystem moves it. The cluster size and
// the mount point are the real ones. Safe on any thread.
class CTreeFreeSpace : public IDiskQuery {
  public:
    static constexpr std::uint64_t kCapacity = 50'000'000'000;

    CTreeFreeSpace(const IDiskQuery& real, std::vector<std::string> roots)
        : m_real(real), m_roots(std::move(roots)) {}

    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override {
        std::optional<SDiskSpace> space = m_real.QueryDisk(path);
        if (space)
            space->freeBytes = kCapacity - FilledBytes();
        return space;
    }

    // The lengths of the regular files below the roots now.
    std::uint64_t FilledBytes() const {
        std::uint64_t filled = 0;
        for (const std::string& root : m_roots) {
            std::error_code error;
            std::filesystem::recursive_directory_iterator it(
                root, std::filesystem::directory_options::skip_permission_denied, error);
            for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                struct stat status {};
                if (::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
                    filled += static_cast<std::uint64_t>(status.st_size);
            }
        }
        return filled;
    }

  private:
    const IDiskQuery& m_real;
    std::vector<std::string> m_roots;
};
