#include "analysis/PathRules.h"

#include "analysis/Errors.h"

std::string WithTrailingSeparator(std::string path, char separator) {
    if (path.empty())
        throw CInvalidArgException();
    if (path.back() != separator)
        path.push_back(separator);
    return path;
}

std::optional<std::string> ParentFolderOf(std::string_view path, char separator) {
    const std::size_t n = path.size();
    if (n < 2)
        return std::nullopt;
    // The last character is never examined, so a trailing separator does not
    // make a parent of its own.
    for (std::size_t i = n - 1; i-- > 0;) {
        if (path[i] != separator)
            continue;
        if (i > 0)
            return std::string(path.substr(0, i));
        // On a POSIX path a leading separator is the root, which is a folder
        // one can go up to; a Windows path that starts with one has no drive
        // to stand on.
        if (separator == '/')
            return std::string(1, '/');
        return std::nullopt;
    }
    return std::nullopt;
}

std::string ChildPath(std::string_view folder, std::string_view name, char separator) {
    std::string path = WithTrailingSeparator(std::string(folder), separator);
    path.append(name);
    return path;
}

std::string WithTrailingBackslash(std::string path) {
    return WithTrailingSeparator(std::move(path), '\\');
}

std::optional<std::string> ParentFolder(std::string_view path) {
    return ParentFolderOf(path, '\\');
}

int DriveNumber(std::string_view path) {
    if (path.empty())
        return 1;
    const auto first = static_cast<signed char>(path.front());
    // Only a to z change: the upper-casing of the "C" locale, whatever locale
    // the process runs in.
    const int upper = (first >= 'a' && first <= 'z') ? first - 'a' + 'A' : first;
    return upper - 64;
}
