#include "platform/internal/MountTable.h"

#include "platform/internal/SystemText.h"

namespace {

std::string Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

} // namespace

bool HasMountBelow(std::string_view mountinfo, const std::string& folder) {
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        // Fields: id, parent id, major:minor, root, mount point, ...
        for (int skip = 0; skip < 4 && !line.empty(); ++skip) {
            const std::size_t space = line.find(' ');
            line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        }
        const std::string point = Unescape(line.substr(0, line.find(' ')));
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

bool HasMountBelowPath(const std::string& path) {
    const std::optional<std::string> resolved = ResolvedPath(path);
    const std::optional<std::string> mountinfo = ReadTextFile("/proc/self/mountinfo");
    return !resolved || !mountinfo || HasMountBelow(*mountinfo, *resolved);
}
