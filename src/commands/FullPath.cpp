/*
 * Builds an absolute path from text alone: a relative path is joined to currentFolder, then split
 * on '/', with empty and "." parts skipped and ".." dropping the last kept part.
 */
#include "commands/FullPath.h"

#include <vector>

std::string FullPathName(std::string_view path, std::string_view currentFolder) {
    std::string joined;
    if (!path.empty() && path.front() == '/') {
        joined = path;
    } else {
        joined = currentFolder;
        joined += '/';
        joined += path;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string full;
    for (const std::string_view part : parts) {
        full += '/';
        full += part;
    }
    // With nothing left (e.g. "/.."), the root is returned without an added separator, so it never
    // becomes "//".
    if (full.empty())
        return "/";
    // E.g. "../b/" from "/a" becomes "/b", and then "/b/".
    if (!path.empty() && path.back() == '/')
        full += '/';
    return full;
}
