#pragma once

#include <string>
#include <string_view>

// The full path of a path a user gave, worked out on the text alone: a
// relative path is taken from currentFolder, "." and empty components are
// dropped and ".." removes the component before it (never going above "/").
// Links are not resolved, so "link/.." is the folder that holds the link. A
// trailing separator is kept when path had one. path must not be empty;
// currentFolder must be absolute.
std::string FullPathName(std::string_view path, std::string_view currentFolder);
