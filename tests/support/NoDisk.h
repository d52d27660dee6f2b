#pragma once

#include "analysis/DiskQuery.h"

#include <optional>
#include <string>

// A disk that cannot be asked: listings made with it show no free space,
// so they depend on nothing but the tree they are made from.
class CNoDisk : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string&) const override { return std::nullopt; }
};
