#pragma once

#include <string>
#include <string_view>

// Whether some filesystem is mounted strictly below folder (an absolute path
// with links resolved), going by mountinfo, the text of /proc/self/mountinfo.
// Mount points there are written with octal escapes ("\040" for a space).
bool HasMountBelow(std::string_view mountinfo, const std::string& folder);

// The same against this process's own mount table. Answers true when the
// table cannot be read or folder cannot be resolved, so that callers fall back
// to checking every folder.
bool HasMountBelowPath(const std::string& path);
