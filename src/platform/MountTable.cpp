/*
 * Reads the text of the kernel's mount table (/proc/self/mountinfo) to find which mounts lie below
 * a folder and where a path is mounted. MountPointsBelow parses each line's ids and mount point,
 * drops the mounts hidden by others, and returns the rest as sorted paths relative to the folder.
 * MountTree splits those relative paths into a tree of names with the mount points marked.
 * MountTreeOfFolder ties the two together for an open folder descriptor, while MountPointOf
 * answers, from the same text, which mount a mount id or a path belongs to.
 */
#include "platform/internal/MountTable.h"

#include "platform/internal/SystemText.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The table writes awkward bytes as a backslash and three octal digits: "/mnt/my\040disk"
        // becomes "/mnt/my disk". A backslash not followed by such a triple is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

struct SMount {
    long id = 0;
    long parent = 0;
    std::string point;
};

// Cuts the first space-separated field off line and returns it; an empty line yields an empty
// field.
std::string_view NextField(std::string_view& line) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    return field;
}

// from_chars leaves value untouched when it cannot parse, so a malformed id reads as -1.
long ToNumber(std::string_view text) {
    long value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Whether inner lies strictly below outer ("/" holds everything).
bool StrictlyBelow(std::string_view inner, std::string_view outer) {
    if (outer == "/")
        return inner.size() > 1 && inner.front() == '/';
    // The next character must be a slash, so "/home2" is not below "/home".
    return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

std::string WithoutTrailingSlashes(std::string_view path) {
    // The root keeps its one slash: "/" stays "/", and "/mnt//" becomes "/mnt".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

} // namespace

std::vector<std::string> MountPointsBelow(std::string_view mountinfo, std::string_view folder) {
    std::vector<SMount> mounts;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        // Fields: id, parent id, major:minor, root, mount point, ...
        SMount mount;
        mount.id = ToNumber(NextField(line));
        mount.parent = ToNumber(NextField(line));
        NextField(line);
        NextField(line);
        mount.point = WithoutTrailingSlashes(Unescape(NextField(line)));
        // Lines without an absolute mount point, including blank ones, are left out.
        if (!mount.point.empty() && mount.point.front() == '/')
            mounts.push_back(std::move(mount));
    }

    // A mount is hidden when a sibling (same parent mount) sits on one of its
    // ancestors, or when its parent is hidden: the path then leads into the
    // sibling, not into it.
    std::unordered_map<long, std::vector<const SMount*>> byParent;
    for (const SMount& mount : mounts)
        byParent[mount.parent].push_back(&mount);
    std::unordered_set<long> hidden;
    // With siblings on "/a" and "/a/b", the mount on "/a/b" is hidden whatever order they were
    // listed in.
    for (const SMount& mount : mounts)
        for (const SMount* sibling : byParent[mount.parent])
            if (sibling != &mount && StrictlyBelow(mount.point, sibling->point))
                hidden.insert(mount.id);
    // Parents come before their children in the table; a few passes cover
    // any order.
    for (bool changed = true; changed;) {
        changed = false;
        for (const SMount& mount : mounts)
            if (!hidden.count(mount.id) && hidden.count(mount.parent) && mount.parent != mount.id) {
                hidden.insert(mount.id);
                changed = true;
            }
    }

    const std::string base = WithoutTrailingSlashes(folder);
    // How much of each point to cut: for "/" one character, so "/mnt" gives "mnt"; for "/home",
    // six, so "/home/x/y" gives "x/y".
    const std::size_t skip = base == "/" ? 1 : base.size() + 1;
    std::vector<std::string> below;
    for (const SMount& mount : mounts)
        if (!hidden.count(mount.id) && StrictlyBelow(mount.point, base))
            below.push_back(mount.point.substr(skip));
    std::sort(below.begin(), below.end());
    // Sorting and then removing duplicates gives each path once, even when several visible mounts
    // sit on it.
    below.erase(std::unique(below.begin(), below.end()), below.end());
    return below;
}

// With a mount id, returns the point of the line with that id, or nullopt if no line has it.
// Without one, returns the deepest point holding path: for "/home/u" with "/" and "/home" mounted,
// "/home".
std::optional<std::string> MountPointOf(std::string_view mountinfo, std::optional<std::uint64_t> mountId,
                                        std::string_view path) {
    std::optional<std::string> found;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        const long id = ToNumber(NextField(line));
        NextField(line);
        NextField(line);
        NextField(line);
        std::string point = WithoutTrailingSlashes(Unescape(NextField(line)));
        if (point.empty() || point.front() != '/')
            continue;
        if (mountId) {
            if (id >= 0 && static_cast<std::uint64_t>(id) == *mountId)
                return point;
            continue;
        }
        // A later mount on the same path hides the earlier ones; a deeper
        // one holds more of the path.
        const bool holds = point == path || StrictlyBelow(path, point);
        // ">=" lets a later line on the same point replace an earlier one.
        if (holds && (!found || point.size() >= found->size()))
            found = std::move(point);
    }
    return found;
}

// Builds the tree from relative points; "a" and "a/b" give a node a marked as a mount point with
// child b also marked. Empty segments from doubled slashes are skipped, and the root is never
// marked.
SMountNode MountTree(const std::vector<std::string>& relativePoints) {
    SMountNode root;
    for (const std::string& point : relativePoints) {
        SMountNode* node = &root;
        std::string_view rest = point;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view name = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
            if (name.empty())
                continue;
            auto found = node->children.find(name);
            if (found == node->children.end())
                found = node->children.emplace(std::string(name), SMountNode{}).first;
            node = &found->second;
        }
        if (node != &root)
            node->mountPoint = true;
    }
    return root;
}

std::optional<SMountNode> MountTreeOfFolder(int fd) {
    // The kernel's own name of the open folder, in the same terms as the
    // mount table; a folder since removed, or one out of this process's
    // reach, has no usable name.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not add a terminating NUL, so the length it returns is used to cut the buffer.
    std::string folder(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), folder.data(), folder.size());
    // A length filling the whole buffer may mean the name was cut short, so it is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= folder.size())
        return std::nullopt;
    folder.resize(static_cast<std::size_t>(length));
    if (folder.front() != '/' || folder.ends_with(" (deleted)"))
        return std::nullopt;
    const std::optional<std::string> mountinfo = ReadTextFile("/proc/self/mountinfo");
    // An empty table is treated as unreadable rather than as a folder with no mounts below it.
    if (!mountinfo || mountinfo->empty())
        return std::nullopt;
    return MountTree(MountPointsBelow(*mountinfo, folder));
}
