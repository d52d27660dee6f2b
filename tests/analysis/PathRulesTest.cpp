/*
 * Tests of the path helpers: ParentFolder and WithTrailingBackslash on the Windows form,
 * DriveNumber, and ParentFolderOf, WithTrailingSeparator and ChildPath with a separator passed in.
 * Each case table pairs an input with the exact result, showing that only the separator is
 * interpreted and every other byte stays as text. Empty paths passed to the trailing-separator and
 * child-path helpers throw CInvalidArgException.
 */
#include "analysis/PathRules.h"
#include "analysis/Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct SParentCase {
    std::string path;
    std::optional<std::string> parent;
};

// A trailing backslash is ignored and the path is cut at the last remaining one, so "C:\dir\"
// gives "C:"; a cut at index 0, or no backslash at all, gives no parent.
TEST(PathRulesTest, ParentFolderFollowsTheWindowsTable) {
    const std::vector<SParentCase> cases = {
        {"C:\\dir\\sub\\", "C:\\dir"},
        {"C:\\dir\\", "C:"},
        {"C:\\dir", "C:"},
        {"C:\\", std::nullopt},
        {"C:", std::nullopt},
        {"\\dir", std::nullopt}, // the only backslash is at index 0
        {"\\\\server\\share\\", "\\\\server"},
        {"C", std::nullopt},
        {"\\", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParentFolder(c.path), c.parent) << "path: " << c.path;
}

// Only the backslash separates in the Windows form: slashes, doubled
// backslashes and dot names are plain text, not something to normalise.
TEST(PathRulesTest, ParentFolderTreatsEverythingButTheSeparatorAsText) {
    const std::vector<SParentCase> cases = {
        {"C:/dir/sub", std::nullopt}, {"C:\\a/b\\c/d", "C:\\a/b"}, {"C:\\dir\\\\sub", "C:\\dir\\"},
        {"C:\\dir\\..", "C:\\dir"},   {"C:\\dir\\.\\", "C:\\dir"}, {"C:\\..\\", "C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParentFolder(c.path), c.parent) << "path: " << c.path;
}

// Each parent gets its backslash back before the next step; ParentFolder("C:\") has no parent,
// ending the walk, and ten steps bound the loop.
TEST(PathRulesTest, GoingUpFromASubFolderStopsAtTheDrive) {
    std::string path = "C:\\dir\\sub\\";
    std::vector<std::string> visited;
    for (int step = 0; step < 10; ++step) {
        const auto parent = ParentFolder(path);
        if (!parent)
            break;
        path = WithTrailingBackslash(*parent);
        visited.push_back(path);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"C:\\dir\\", "C:\\"}));
}

TEST(PathRulesTest, WithTrailingBackslashAddsOneOnlyWhenMissing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:/dir/", "C:/dir/\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"C:\\dir\\\\", "C:\\dir\\\\"},
        {".", ".\\"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(WithTrailingBackslash(path), expected) << "path: " << path;
}

TEST(PathRulesTest, AnEmptyPathIsAnInvalidArgument) {
    try {
        WithTrailingBackslash("");
        FAIL() << "an empty path was accepted";
    } catch (const CInvalidArgException& e) {
        // The exception carries this fixed message text.
        EXPECT_STREQ(e.what(), "The parameter is incorrect.");
    }
    EXPECT_THROW(WithTrailingSeparator("", '/'), CInvalidArgException);
    EXPECT_THROW(ChildPath("", "name", '/'), CInvalidArgException);
}

TEST(PathRulesTest, DriveNumberReadsTheFirstCharacter) {
    // Letters of either case count from a or A as 1; a backslash gives 92 - 64 = 28, and bytes
    // above 0x7F are signed, so 0xE9 gives -23 - 64 = -87.
    const std::vector<std::pair<std::string, int>> cases = {
        {"d:\\x", 4},
        {"D:\\x", 4},
        {"c:\\", 3},
        {"a:", 1},
        {"A:", 1},
        {"z:", 26},
        {"Z:", 26},
        {"", 1},
        {"\\\\server\\share\\", 28},
        {"\xE9", static_cast<signed char>(0xE9) - 64},
        {"\x80rest", static_cast<signed char>(0x80) - 64},
    };
    for (const auto& [path, drive] : cases)
        EXPECT_EQ(DriveNumber(path), drive) << "path: " << path;

    // The letter shown for a drive is its number plus 64.
    EXPECT_EQ(static_cast<char>(DriveNumber("c:\\") + 64), 'C');
    EXPECT_EQ(DriveNumber("\xE9"), -87);
}

TEST(PathRulesTest, PosixParentStopsAtTheRoot) {
    const std::vector<SParentCase> cases = {
        {"/home/ann/", "/home"},
        {"/home/ann", "/home"},
        {"/home/", "/"},
        {"/home", "/"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"relative", std::nullopt},
        {"a/b", "a"},
        {"/a\\b/c", "/a\\b"}, // a backslash is an ordinary character here
    };
    // The same cut with '/' as separator; a single-character root stays as "/" rather than
    // becoming empty.
    for (const auto& c : cases)
        EXPECT_EQ(ParentFolderOf(c.path, '/'), c.parent) << "path: " << c.path;
}

TEST(PathRulesTest, PosixSeparatorAndChildPath) {
    EXPECT_EQ(WithTrailingSeparator("/home", '/'), "/home/");
    EXPECT_EQ(WithTrailingSeparator("/home/", '/'), "/home/");
    EXPECT_EQ(WithTrailingSeparator("/", '/'), "/");
    // Only the given separator counts as already present, so a path ending in a backslash still
    // gets '/'.
    EXPECT_EQ(WithTrailingSeparator("C:\\", '/'), "C:\\/");

    EXPECT_EQ(ChildPath("/a", "b", '/'), "/a/b");
    EXPECT_EQ(ChildPath("/a/", "b", '/'), "/a/b");
    EXPECT_EQ(ChildPath("/", "b", '/'), "/b");
    // A name is taken as bytes, never split or cleaned.
    EXPECT_EQ(ChildPath("/a", "x\\y", '/'), "/a/x\\y");
    EXPECT_EQ(ChildPath("C:", "dir", '\\'), "C:\\dir");
}

} // namespace
