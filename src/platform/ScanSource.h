#pragma once

#include "analysis/NcduReader.h"

#include <memory>
#include <string>

// The bytes of a scan file: path names the file, "-" standard input. Throws
// std::runtime_error, saying which file and why, when it cannot be opened.
//
// Plain files only for now; the reading of compressed scans replaces this.
std::unique_ptr<INcduSource> OpenScanSource(const std::string& path);
