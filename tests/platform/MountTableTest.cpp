/*
 * Checks three readers of mountinfo text. MountPointsBelow lists the mount points strictly below a
 * folder as relative, unescaped paths. MountPointOf picks the mount that holds a path. MountTree
 * builds a tree from relative mount points. Tables are strung together from Line, so the order of
 * a case's lines is also the order of its mounts, which the shadowing cases rely on.
 */
#include "platform/internal/MountTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// One mountinfo line: id, parent, device, root, mount point, options...
std::string Line(int id, int parent, const std::string& point) {
    // The id doubles as the minor device number, and the optional field sits before the "-"
    // separator: Line(21, 20, "/a/b") gives "21 20 0:21 / /a/b rw,relatime shared:1 - ext4 /dev/x
    // rw" and a newline.
    return std::to_string(id) + " " + std::to_string(parent) + " 0:" + std::to_string(id) + " / " + point +
           " rw,relatime shared:1 - ext4 /dev/x rw\n";
}

struct SMountCase {
    const char* name;
    std::string table;
    const char* folder;
    std::vector<std::string> below;
};

TEST(MountTableTest, FindsTheMountPointsStrictlyBelowAFolder) {
    const std::string root = Line(20, 1, "/");
    // The octal escapes are those of mountinfo (\040 space, \134 backslash, \011 tab, \012
    // newline), and they are undone in mount points and when matching the folder's own path. A
    // later mount at or above an earlier point hides it and everything mounted under it, so mount
    // 23 survives on /a/c while 21 does not.
    const SMountCase cases[] = {
        {"empty table", "", "/a", {}},
        {"only the root", root, "/a", {}},
        {"one below", root + Line(21, 20, "/a/b"), "/a", {"b"}},
        {"deeper below", root + Line(21, 20, "/a/b/c/d"), "/a", {"b/c/d"}},
        {"prefix look-alike", root + Line(21, 20, "/a/bc") + Line(22, 20, "/ab"), "/a/b", {}},
        {"a look-alike beside a real one",
         root + Line(21, 20, "/a/bc") + Line(22, 20, "/a/b/x"),
         "/a/b",
         {"x"}},
        {"the folder itself", root + Line(21, 20, "/a/b"), "/a/b", {}},
        {"mounts above only", root + Line(21, 20, "/a") + Line(22, 21, "/a/b"), "/a/b/c", {}},
        {"the root as the folder",
         root + Line(21, 20, "/proc") + Line(22, 20, "/home/x"),
         "/",
         {"home/x", "proc"}},
        {"a trailing slash on the folder", root + Line(21, 20, "/a/b"), "/a/", {"b"}},
        {"a space and a backslash",
         root + Line(21, 20, "/a/with\\040space") + Line(22, 20, "/a/back\\134slash"),
         "/a",
         {"back\\slash", "with space"}},
        {"a tab and a newline",
         root + Line(21, 20, "/a/t\\011ab") + Line(22, 20, "/a/n\\012l"),
         "/a",
         {"n\nl", "t\tab"}},
        {"an escape in the folder's own path", root + Line(21, 20, "/my\\040dir/m"), "/my dir", {"m"}},
        {"stacked on one point, listed once",
         root + Line(21, 20, "/a/b") + Line(22, 21, "/a/b"),
         "/a",
         {"b"}},
        {"shadowed by a later mount above it",
         root + Line(21, 20, "/a/b/c") + Line(22, 20, "/a/b"),
         "/a",
         {"b"}},
        {"hidden with its parent",
         root + Line(21, 20, "/a/x") + Line(23, 21, "/a/x/y") + Line(22, 20, "/a"),
         "/a",
         {}},
        {"a mount on top of the folder hides what was below it",
         root + Line(21, 20, "/a/b") + Line(22, 20, "/a") + Line(23, 22, "/a/c"),
         "/a",
         {"c"}},
        {"a line cut short is ignored", root + "25 20 0:25 /\n" + Line(21, 20, "/a/b"), "/a", {"b"}},
    };
    for (const SMountCase& c : cases)
        EXPECT_EQ(MountPointsBelow(c.table, c.folder), c.below) << c.name;
}

// The mount that holds a path, where a trash on its top folder goes: by
// its id when known, else the deepest mount on the path or above it.
TEST(MountTableTest, TheMountThatHoldsAPath) {
    // Mounts 21 and 24 share the escaped point "/mnt/a b", and 22 sits inside 21. Mount 23 at
    // "/mnt/ab" checks that matching stops only at a whole path component.
    const std::string table = Line(20, 1, "/") + Line(21, 20, "/mnt/a\\040b") +
                              Line(22, 21, "/mnt/a\\040b/c") + Line(23, 20, "/mnt/ab") +
                              Line(24, 20, "/mnt/a\\040b");
    struct SCase {
        const char* name;
        std::optional<std::uint64_t> id;
        const char* path;
        std::optional<std::string> point;
    };
    // An id that is given but absent yields nullopt even when the path lies under a known mount,
    // so the path is consulted only when no id is given.
    const SCase cases[] = {
        {"by id, whatever the path", 22, "/anything", "/mnt/a b/c"},
        {"an id the table lacks", 99, "/mnt/a b", std::nullopt},
        {"the root", std::nullopt, "/etc/x", "/"},
        {"below an escaped mount point", std::nullopt, "/mnt/a b/x", "/mnt/a b"},
        {"the mount point itself", std::nullopt, "/mnt/a b/c", "/mnt/a b/c"},
        {"a prefix look-alike", std::nullopt, "/mnt/abc", "/"},
        {"a deeper mount", std::nullopt, "/mnt/a b/c/d", "/mnt/a b/c"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MountPointOf(table, c.id, c.path), c.point);
    }
    // With an empty table not even "/" is known, so no mount holds the path.
    EXPECT_EQ(MountPointOf("", std::nullopt, "/a"), std::nullopt);
}

TEST(MountTableTest, TreeMarksEachMountPointAndTheWayToIt) {
    // An intermediate component such as "a" becomes a node without being marked, and Child returns
    // null for any name that is not a direct child.
    const SMountNode root = MountTree({"a/b", "a/b/c", "d"});
    const SMountNode* a = root.Child("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->mountPoint);
    const SMountNode* b = a->Child("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->mountPoint);
    ASSERT_NE(b->Child("c"), nullptr);
    EXPECT_TRUE(b->Child("c")->mountPoint);
    ASSERT_NE(root.Child("d"), nullptr);
    EXPECT_TRUE(root.Child("d")->mountPoint);
    EXPECT_EQ(root.Child("b"), nullptr);
    EXPECT_EQ(a->Child("bb"), nullptr);
    EXPECT_TRUE(MountTree({}).children.empty());
}

} // namespace
