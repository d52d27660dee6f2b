#pragma once

#include <optional>
#include <string>
#include <string_view>

// Pure rules on folder paths. They touch no file system and treat a path as
// bytes: only the separator character separates; ".", ".." and doubled
// separators are ordinary text.
//
// Each rule is written once over a separator. With '\\' it is the Windows form
// (drive letters, "C:\\dir\\"), kept for the documented tables; with '/' it is
// the form this program runs on.

inline constexpr char kNativeSeparator = '/';

// Returns the path ending with exactly the separator it already ends with, or
// with one separator appended. Throws CInvalidArgException for an empty path.
std::string WithTrailingSeparator(std::string path, char separator);

// The parent used by "go up": everything before the last separator that is
// not the path's final character. No parent (std::nullopt) when there is no
// such separator, when the path is shorter than two characters, or when that
// separator stands at index 0. With '/' a separator at index 0 names the root
// instead, so "/home" and "/home/" have the parent "/" and only "/" has none.
std::optional<std::string> ParentFolderOf(std::string_view path, char separator);

// A child's full path: the folder with its trailing separator, then the name.
// Throws CInvalidArgException when the folder is empty.
std::string ChildPath(std::string_view folder, std::string_view name, char separator);

// Windows-form names of the rules above (separator '\\').
std::string WithTrailingBackslash(std::string path);
std::optional<std::string> ParentFolder(std::string_view path);

// The drive number of a Windows-form path: 1 for "a:" or "A:" up to 26 for
// "z:"; 1 for an empty path; any other first character gives its upper-cased
// code minus 64 (28 for a backslash, negative for bytes from 0x80 on). Never
// fails. Linux has no drives: the disk query takes the path itself.
int DriveNumber(std::string_view path);
