#include "commands/FullPath.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SFullPathCase {
    std::string path;
    std::string current;
    std::string full;
};

TEST(FullPathTest, WorksOnTheTextAlone) {
    const std::vector<SFullPathCase> cases = {
        {"/", "/home", "/"},
        {"/usr/lib", "/home", "/usr/lib"},
        {"docs", "/home/ann", "/home/ann/docs"},
        {"docs/", "/home/ann", "/home/ann/docs/"},
        {"docs", "/home/ann/", "/home/ann/docs"},
        {"docs", "/", "/docs"},
        {".", "/home/ann", "/home/ann"},
        {"./", "/home/ann", "/home/ann/"},
        {"..", "/home/ann", "/home"},
        {"../", "/home/ann", "/home/"},
        {"../..", "/home/ann", "/"},
        {"../../../..", "/home/ann", "/"},
        {"..", "/", "/"},
        {"/..", "/x", "/"},
        {"/../", "/x", "/"},
        {"/../etc", "/x", "/etc"},
        {"//usr///lib//", "/x", "/usr/lib/"},
        {"a//b/./c", "/x", "/x/a/b/c"},
        {"a/./../b", "/x", "/x/b"},
        {"/a/b/.", "/x", "/a/b"},
        {"/a/b/..", "/x", "/a"},
        {"...", "/x", "/x/..."},
        {".hidden/..a/a..", "/x", "/x/.hidden/..a/a.."},
        // Names are bytes: nothing in them is quoted, unescaped or decoded.
        {"my docs/it's \"here\"", "/x", "/x/my docs/it's \"here\""},
        {"back\\slash\\..", "/x", "/x/back\\slash\\.."},
        {"bad\xFF\xC0name", "/x", "/x/bad\xFF\xC0name"},
        {"tab\there", "/x", "/x/tab\there"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FullPathName(c.path, c.current), c.full) << "path \"" << c.path << "\" in " << c.current;
}

// "link/.." is taken as the folder that holds the link, even where the
// system would end up somewhere else by following the link.
TEST(FullPathTest, LinksAreNotFollowed) {
    CTempTree tree;
    tree.Folder("a");
    tree.Folder("elsewhere");
    tree.Folder("elsewhere/deep");
    tree.Link("a/link", tree.Path("elsewhere/deep"));

    EXPECT_EQ(FullPathName("a/link/..", tree.Root()), tree.Path("a"));
    EXPECT_EQ(FullPathName("a/link/../", tree.Root()), tree.Path("a") + "/");
    EXPECT_EQ(FullPathName(tree.Path("a/link/../link"), "/"), tree.Path("a/link"));

    // What the system makes of the same path, to show the difference matters.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(tree.Path("a/link/..").c_str(), nullptr),
                                                           &std::free);
    ASSERT_NE(real, nullptr);
    const std::unique_ptr<char, decltype(&std::free)> elsewhere(
        realpath(tree.Path("elsewhere").c_str(), nullptr), &std::free);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_STREQ(real.get(), elsewhere.get());
}

// Nothing is looked up: a path to nowhere is worked out like any other.
TEST(FullPathTest, MissingFoldersAreFine) {
    EXPECT_EQ(FullPathName("no/such/../folder", "/does/not/exist"), "/does/not/exist/no/folder");
}

} // namespace
