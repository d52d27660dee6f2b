#pragma once

#include <optional>
#include <string>

// The whole of a text file, such as one the kernel writes under /proc;
// nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// path with every link and "." or ".." resolved (realpath); nullopt when some
// part of it does not exist or cannot be searched.
std::optional<std::string> ResolvedPath(const std::string& path);
