#pragma once

#include "analysis/NcduReader.h"

#include <memory>
#include <string>

// Stands in for platform/ScanSource.h until it is merged (then this file
// goes): a plain scan file, or standard input for "-". Throws
// std::runtime_error with a clear text when the file cannot be opened or
// read, or is compressed (which the real source reads).
std::unique_ptr<INcduSource> OpenScanSource(const std::string& path);
