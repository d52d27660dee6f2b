// The remover on real trees: every kind of entry, links that must not be
// followed, folders the owner may not change, mounts inside the tree, depth
// beyond the path limit, few descriptors, and a folder swapped for a link
// while it is being removed.

#include "platform/TreeRemover.h"
#include "ListedTarget.h"
#include "ProcessCounts.h"
#include "TempTree.h"
#include "analysis/FileException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What a removal failed with: the cause and the path; nullopt when it did not.
struct SFailure {
    std::string cause;
    std::string path;
};

std::optional<SFailure> RemoveFailure(ITreeRemover& remover, const std::string& folder,
                                      const std::string& name) {
    try {
        EXPECT_TRUE(remover.Remove(Listed(folder, name), nullptr));
    } catch (const CFileException& error) {
        return SFailure{error.Cause(), error.Path()};
    }
    return std::nullopt;
}

constexpr const char* kAccessDenied = "Access to %1 was denied.";
constexpr const char* kNotFound = "%1 was not found.";
constexpr const char* kInvalidPath = "%1 contains an invalid path.";
constexpr const char* kSharingViolation = "A sharing violation occurred while accessing %1.";

// A folder below the tree's root that the unprivileged user owns, for tests
// that run as that user; "" when it cannot be given away.
std::string FolderOfTheUnprivilegedUser(CTempTree& tree, const char* name) {
    tree.Folder(name);
    if (CTempTree::BypassesPermissions()) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(tree.Path(name).c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return {};
    }
    return tree.Path(name);
}

// Each kind of entry goes, and nothing beside it does. The name that is not
// valid UTF-8 sits beside a file named as that name is shown: only the exact
// bytes are removed.
TEST(TreeRemoverTest, RemovesEachKindOfEntryAndNothingBesideIt) {
    struct SCase {
        const char* name;
        std::function<void(CTempTree&, const std::string&)> build;
    };
    const SCase cases[] = {
        {"file", [](CTempTree& t, const std::string& n) { t.File(n, 100); }},
        {"read-only file",
         [](CTempTree& t, const std::string& n) {
             t.File(n, 100);
             t.Mode(n, 0444);
         }},
        {".hidden", [](CTempTree& t, const std::string& n) { t.File(n, 1); }},
        {"dangling link", [](CTempTree& t, const std::string& n) { t.Link(n, "nowhere/at/all"); }},
        {"fifo", [](CTempTree& t, const std::string& n) { t.Fifo(n); }},
        {"name \xff\xfe", [](CTempTree& t, const std::string& n) { t.File(n, 5); }},
        {"empty folder", [](CTempTree& t, const std::string& n) { t.Folder(n); }},
        {"tree",
         [](CTempTree& t, const std::string& n) {
             // Read-only files and folders deep down, hidden ones, a name
             // that is not UTF-8, a dangling link.
             t.Folder(n);
             t.Folder(n + "/a");
             t.Folder(n + "/a/b");
             t.Folder(n + "/a/b/c");
             t.File(n + "/a/b/c/ro", 10);
             t.Mode(n + "/a/b/c/ro", 0400);
             t.File(n + "/a/b/.hidden", 10);
             t.File(n + "/a/\xc3\x28", 10);
             t.Link(n + "/a/dangling", "missing");
             t.Folder(n + "/.hidden folder");
             t.File(n + "/.hidden folder/x", 3);
             t.Mode(n + "/a/b/c", 0555);
             t.Mode(n + "/a/b", 0500);
             t.Mode(n + "/.hidden folder", 0);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        c.build(tree, c.name);
        tree.File("keep", 7);
        tree.File("name \\xFF\\xFE", 7);
        tree.Folder("keep folder");
        tree.File("keep folder/x", 7);
        const std::vector<std::string> before = SnapshotTree(tree.Root());

        CTreeRemover remover;
        EXPECT_TRUE(remover.Remove(Listed(tree.Root(), c.name), nullptr));

        EXPECT_FALSE(PathExists(tree.Path(c.name)));
        std::vector<std::string> expected;
        for (const std::string& line : before)
            if (line.rfind(std::string(c.name) + " ", 0) != 0 &&
                line.rfind(std::string(c.name) + "/", 0) != 0)
                expected.push_back(line);
        EXPECT_EQ(SnapshotTree(tree.Root()), expected);
    }
}

// A folder "data" with files and a sub-folder, outside the tree a delete
// works on: links into it must leave all of it as it was.
void BuildOutsideFolder(CTempTree& outside) {
    outside.Folder("data");
    outside.File("data/precious", 100);
    outside.Folder("data/sub");
    outside.File("data/sub/more", 100);
}

// A link is removed as a link, whether it is the selected entry or deep in
// a selected folder: the folder it points to keeps everything.
TEST(TreeRemoverTest, LinksAreRemovedAsLinksAndWhatTheyPointToSurvives) {
    CTempTree outside;
    BuildOutsideFolder(outside);
    const std::vector<std::string> kept = SnapshotTree(outside.Root());

    CTempTree tree;
    tree.Link("link to folder", outside.Path("data"));
    tree.Folder("sel");
    tree.Folder("sel/deep");
    tree.Link("sel/deep/link to folder", outside.Path("data"));
    tree.Link("sel/link to file", outside.Path("data/precious"));
    tree.File("sel/deep/own", 10);

    CTreeRemover remover;
    for (const char* name : {"link to folder", "sel"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(remover.Remove(Listed(tree.Root(), name), nullptr));
        EXPECT_FALSE(PathExists(tree.Path(name)));
    }
    EXPECT_EQ(SnapshotTree(outside.Root()), kept);
}

// A selected row whose entry is gone is not found; a name that is not one
// entry of the folder is refused before anything is looked at. Nothing in
// the folder changes either way.
TEST(TreeRemoverTest, GoneOrForeignNamesFailWithTheirTextsAndChangeNothing) {
    struct SCase {
        std::string name;
        const char* cause;
    };
    const SCase cases[] = {
        {"vanished", kNotFound}, {"", kInvalidPath},          {".", kInvalidPath},
        {"..", kInvalidPath},    {"sel/inner", kInvalidPath}, {std::string("sel\0x", 5), kInvalidPath},
    };
    CTempTree tree;
    tree.Folder("sel");
    tree.File("sel/inner", 10);
    const std::vector<std::string> before = SnapshotTree(tree.Root());
    CTreeRemover remover;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SFailure> failure = RemoveFailure(remover, tree.Root() + "/", c.name);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->cause, c.cause);
        EXPECT_EQ(failure->path, tree.Root() + "/" + c.name);
        EXPECT_EQ(SnapshotTree(tree.Root()), before);
    }
}

int RemoveTreeWithClosedFolders(const std::string& own) {
    // Built as the user who runs the delete, so that only the owner's
    // permissions stand in its way.
    const std::string sel = own + "/sel";
    for (const std::string& folder : {sel, sel + "/a", sel + "/a/b", sel + "/a/b/c", own + "/other"})
        if (::mkdir(folder.c_str(), 0755) != 0)
            return 10;
    for (const std::string& file : {sel + "/a/b/c/x", sel + "/a/b/y", sel + "/a/z"}) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
        if (fd < 0)
            return 11;
        ::close(fd);
    }
    if (::chmod((sel + "/a/b/c").c_str(), 0) != 0 || ::chmod((sel + "/a/b").c_str(), 0500) != 0 ||
        ::chmod((sel + "/a").c_str(), 0300) != 0 || ::chmod((own + "/other").c_str(), 0500) != 0)
        return 12;
    const mode_t ownMode = ModeOf(own);
    CTreeRemover remover;
    try {
        if (!remover.Remove(Listed(own, "sel"), nullptr))
            return 13;
    } catch (const CFileException&) {
        return 14;
    }
    if (PathExists(sel))
        return 15;
    // Only folders of the removed tree were opened up.
    if (ModeOf(own + "/other") != 0500 || ModeOf(own) != ownMode)
        return 16;
    return 0;
}

// Folders without the owner's read, write or search permission are given
// them and emptied; folders outside the removed tree keep their modes.
TEST(TreeRemoverTest, FoldersClosedToTheOwnerAreOpenedUpAndEmptied) {
    CTempTree tree;
    const std::string own = FolderOfTheUnprivilegedUser(tree, "own");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(RunUnprivileged(own, RemoveTreeWithClosedFolders), 0)
        << "10-12: the tree could not be built, 13: stopped, 14: failed, 15: still there, 16: other modes "
           "changed";
}

// Another filesystem mounted inside the tree, or a folder of the same one
// mounted there again, is never entered: its contents survive, and the
// removal ends at it with the sharing-violation text. Entries beside it
// that came first may be gone; the mount point and its parents stay.
TEST(TreeRemoverTest, MountsInsideTheTreeAreNotCrossed) {
    if (!CTempTree::BypassesPermissions())
        GTEST_SKIP() << "mounting needs root";
    struct SCase {
        const char* kind;
        bool bind;
        bool selected; // the mount point is the selected entry itself
    };
    for (const SCase& c : {SCase{"tmpfs below", false, false}, SCase{"bind mount below", true, false},
                           SCase{"tmpfs selected", false, true}}) {
        SCOPED_TRACE(c.kind);
        CTempTree tree;
        tree.Folder("sel");
        tree.Folder("sel/mnt");
        tree.Folder("source");
        tree.File("source/precious", 10);
        const bool mounted = c.bind ? tree.BindMount("source", "sel/mnt") : tree.MountTmpfs("sel/mnt");
        if (!mounted)
            GTEST_SKIP() << "the system does not allow mounting here";
        if (!c.bind)
            tree.File("sel/mnt/precious", 10);

        CTreeRemover remover;
        const std::optional<SFailure> failure = c.selected ? RemoveFailure(remover, tree.Path("sel"), "mnt")
                                                           : RemoveFailure(remover, tree.Root(), "sel");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->cause, kSharingViolation);
        EXPECT_EQ(failure->path, tree.Path("sel/mnt"));
        EXPECT_TRUE(PathExists(tree.Path("sel/mnt/precious")));
        EXPECT_TRUE(PathExists(tree.Path("source/precious")));
    }
}

int RemoveTreeWithAFolderOfRoot(const std::string& own) {
    CTreeRemover remover;
    const std::optional<SFailure> failure = RemoveFailure(remover, own, "sel");
    if (!failure)
        return 10;
    if (failure->cause != kAccessDenied)
        return 11;
    if (failure->path != own + "/sel/locked/x")
        return 12;
    return PathExists(own + "/sel/locked/x") ? 0 : 13;
}

// An entry the user may not remove ends the removal with the access text
// and the full path of that entry; the entry stays.
TEST(TreeRemoverTest, AnUndeletableEntryEndsTheRemovalWithTheAccessText) {
    if (!CTempTree::BypassesPermissions())
        GTEST_SKIP() << "a folder of another user needs root to make";
    CTempTree tree;
    const std::string own = FolderOfTheUnprivilegedUser(tree, "own");
    ASSERT_FALSE(own.empty());
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    tree.Folder("own/sel");
    ASSERT_EQ(::chown(tree.Path("own/sel").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    tree.Folder("own/sel/locked"); // root's, 0755: readable, not changeable
    tree.File("own/sel/locked/x", 10);
    EXPECT_EQ(RunUnprivileged(own, RemoveTreeWithAFolderOfRoot), 0)
        << "10: removed, 11: another text, 12: another path, 13: the entry is gone";

    // An immutable file stops even root, where the filesystem has the flag.
    tree.Folder("immutable");
    tree.File("immutable/x", 10);
    const int fd = ::open(tree.Path("immutable/x").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool pinned = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (pinned) {
        CTreeRemover remover;
        const std::optional<SFailure> failure = RemoveFailure(remover, tree.Root(), "immutable");
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->cause, kAccessDenied);
        EXPECT_EQ(failure->path, tree.Path("immutable/x"));
    }
    ::close(fd);
}

// Deeper than any path the system takes, with the levels above the deepest
// few closed and found again through "..".
TEST(TreeRemoverTest, TreesDeeperThanThePathLimitAreRemoved) {
    CTempTree tree;
    tree.Folder("sel");
    const std::string name(60, 'd');
    const int levels = PATH_MAX / 61 * 2;
    tree.DeepChain("sel", levels, name, 10);
    tree.File("keep", 1);

    int deepest = 0;
    CTreeRemover remover([&](int, const char*) { ++deepest; });
    EXPECT_TRUE(remover.Remove(Listed(tree.Root(), "sel"), nullptr));
    EXPECT_FALSE(PathExists(tree.Path("sel")));
    EXPECT_TRUE(PathExists(tree.Path("keep")));
    EXPECT_EQ(deepest, levels + 1);
}

// However deep, the removal holds a bounded number of descriptors.
TEST(TreeRemoverTest, DescriptorsStayBoundedAtAnyDepth) {
    CTempTree tree;
    tree.Folder("sel");
    tree.DeepChain("sel", 300, "d", 10);
    const int before = OpenDescriptorCount();
    ASSERT_GE(before, 0);
    int most = 0;
    CTreeRemover remover([&](int, const char*) { most = std::max(most, OpenDescriptorCount() - before); });
    EXPECT_TRUE(remover.Remove(Listed(tree.Root(), "sel"), nullptr));
    EXPECT_FALSE(PathExists(tree.Path("sel")));
    EXPECT_LE(most, 20);
}

// Deep enough that the folders far above the deepest are closed, one of the
// tree's folders is moved out of it while the removal is below it: on the
// way back ".." from it is the folder it went to, not the one it was
// opened from, so the removal ends there with the sharing-violation text
// naming the folder it can no longer reach; nothing beside where it went is
// touched, and the selected folder gets its name back.
TEST(TreeRemoverTest, AFolderMovedOutFromUnderAClosedFolderEndsTheRemoval) {
    constexpr int kLevels = 40;
    CTempTree tree;
    tree.Folder("sel");
    tree.DeepChain("sel", kLevels, "d", 10);
    tree.Folder("other");
    tree.File("other/keep", 20);
    std::string aside;
    int opened = 0;
    CTreeRemover remover([&](int, const char* name) {
        if (opened++ == 0) {
            aside = name;
        } else if (opened == kLevels + 1) {
            // The deepest folder is about to be opened.
            ASSERT_EQ(::rename(tree.Path(aside + "/d/d/d/d/d").c_str(), tree.Path("other/moved").c_str()), 0);
        }
    });
    const std::optional<SFailure> failure = RemoveFailure(remover, tree.Root(), "sel");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->cause, kSharingViolation);
    EXPECT_EQ(failure->path, tree.Path("sel/d/d/d/d"));
    EXPECT_TRUE(PathExists(tree.Path("sel/d/d/d/d")));
    EXPECT_TRUE(PathExists(tree.Path("other/keep")));
    EXPECT_EQ(Names(tree.Path("other")), (std::vector<std::string>{"keep", "moved"}));
}

int RemoveWithFewDescriptors(const std::string& root) {
    const long limit = DescriptorLimitLeaving(4);
    const struct rlimit tight { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
    if (limit < 0 || ::setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return 100;
    CTreeRemover remover;
    try {
        if (!remover.Remove(Listed(root, "sel"), nullptr))
            return 1;
    } catch (const CFileException& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return PathExists(root + "/sel") ? 3 : 0;
}

// With only a few descriptors left to the process, the removal closes the
// levels it keeps and goes on.
TEST(TreeRemoverTest, RemovesWithOnlyAFewDescriptorsLeft) {
    CTempTree tree;
    tree.Folder("sel");
    tree.DeepChain("sel", 60, "d", 10);
    tree.Folder("sel/wide");
    for (int i = 0; i < 20; ++i)
        tree.Folder("sel/wide/" + std::to_string(i));
    EXPECT_EQ(RunInChild(tree.Root(), RemoveWithFewDescriptors), 0)
        << "1: stopped, 2: failed, 3: still there, 100: the limit could not be set";
}

// The race of naive recursive deletes: between the moment a folder's status
// is taken and the moment it is opened, it is moved away and a link to a
// folder outside the tree put in its place. Inside the tree the link is
// removed as a link; the selected entry itself is no longer the one listed,
// so nothing goes. The outside folder keeps everything either way, whatever
// the folder's mode (a folder closed to its owner takes another way in).
TEST(TreeRemoverTest, AFolderSwappedForALinkIsNeverFollowed) {
    struct SCase {
        const char* where;
        const char* folder; // removed from the tree's root
        const char* victim; // the folder swapped, relative to the root
        mode_t mode;
        bool refused; // the selected entry itself changed: nothing is removed
    };
    const SCase cases[] = {
        {"deep in the tree", "sel", "sel/a/victim", 0755, false},
        {"deep, closed to its owner", "sel", "sel/a/victim", 0500, false},
        {"the selected folder itself", "victim", "victim", 0755, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.where);
        CTempTree outside;
        BuildOutsideFolder(outside);
        const std::vector<std::string> kept = SnapshotTree(outside.Root());

        CTempTree tree;
        tree.Folder("sel");
        tree.Folder("sel/a");
        tree.Folder(c.victim);
        tree.File(std::string(c.victim) + "/inside", 10);
        tree.Mode(c.victim, c.mode);
        const std::string victimName = std::string(c.victim).substr(std::string(c.victim).rfind('/') + 1);

        int swaps = 0;
        CTreeRemover remover([&](int folderFd, const char* name) {
            // The selected entry is opened under the name it was set aside as.
            const bool victim =
                victimName == name || (c.refused && std::string(name).starts_with(".tavrin-delete-"));
            if (!victim || swaps++ > 0)
                return;
            ASSERT_EQ(::renameat(folderFd, name, folderFd, "moved away"), 0);
            ASSERT_EQ(::symlinkat(outside.Path("data").c_str(), folderFd, name), 0);
        });
        const std::optional<SFailure> failure = RemoveFailure(remover, tree.Root(), c.folder);
        EXPECT_EQ(swaps, 1);
        if (c.refused) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->cause, kChangedSinceListed);
            EXPECT_EQ(failure->path, tree.Path(c.victim));
            EXPECT_TRUE(PathExists(tree.Path(c.victim)));
            EXPECT_TRUE(PathExists(tree.Path("moved away/inside")));
        } else {
            EXPECT_FALSE(failure.has_value());
            EXPECT_FALSE(PathExists(tree.Path(c.victim)));
        }
        EXPECT_EQ(SnapshotTree(outside.Root()), kept);
    }
}

// Between the listing and the delete, the listed folder or a folder above
// it is moved away and a link to another tree put in its place. The path
// now leads into that tree, where an entry of the same name waits: nothing
// there is removed, and neither is the listed entry in the moved folder.
TEST(TreeRemoverTest, AListedFolderSwappedForALinkIsRefused) {
    struct SCase {
        const char* where;
        const char* listed;  // the listed folder, relative to the tree
        const char* swapped; // the folder moved away for the link
        const char* outside; // where the link leads, relative to the outside tree
        const char* folder;  // the listed folder as the delete names it
    };
    const SCase cases[] = {
        {"the listed folder", "list", "list", "other", "list/"},
        {"the listed folder, named without separator", "list", "list", "other", "list"},
        {"a folder above it", "up/list", "up", "", "up/list/"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.where);
        CTempTree outside;
        outside.Folder("other");
        outside.Folder("list");
        for (const char* folder : {"other/victim", "list/victim"}) {
            outside.Folder(folder);
            outside.File(std::string(folder) + "/precious", 10);
        }
        const std::vector<std::string> outsideBefore = SnapshotTree(outside.Root());

        CTempTree tree;
        tree.Folder("up");
        tree.Folder("up/list");
        tree.Folder("list");
        for (const char* folder : {"list/victim", "up/list/victim"}) {
            tree.Folder(folder);
            tree.File(std::string(folder) + "/inside", 10);
        }
        const SRemoveTarget target = Listed(tree.Path(c.folder), "victim");

        ASSERT_EQ(::rename(tree.Path(c.swapped).c_str(), tree.Path(std::string(c.swapped) + ".old").c_str()),
                  0);
        tree.Link(c.swapped, outside.Path(c.outside));
        const std::vector<std::string> treeBefore = SnapshotTree(tree.Root());

        CTreeRemover remover;
        try {
            remover.Remove(target, nullptr);
            ADD_FAILURE() << "removed through the link";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.Cause(), kChangedSinceListed);
            EXPECT_EQ(error.Path(), tree.Path(c.listed) + "/");
        }
        EXPECT_EQ(SnapshotTree(outside.Root()), outsideBefore);
        EXPECT_EQ(SnapshotTree(tree.Root()), treeBefore);
    }
}

// The selected entry is only removed while its name still means the entry
// that was listed: same identity, same kind. What took its name since, and
// an entry whose identity the listing could not read, stay untouched.
TEST(TreeRemoverTest, AnEntryThatIsNoLongerTheListedOneIsRefused) {
    struct SCase {
        const char* what;
        const char* name;
        std::function<void(CTempTree&)> build;              // before the listing
        std::function<void(CTempTree&)> change;             // after it
        std::function<void(SRemoveTarget&)> edit = nullptr; // of what the listing knew
    };
    const auto moveAway = [](CTempTree& t, const char* name) {
        ASSERT_EQ(::rename(t.Path(name).c_str(), t.Path(std::string(name) + ".moved").c_str()), 0);
    };
    const SCase cases[] = {
        {"a folder renamed and a new one made under its name", "a",
         [](CTempTree& t) {
             t.Folder("a");
             t.File("a/x", 10);
         },
         [&](CTempTree& t) {
             moveAway(t, "a");
             t.Folder("a");
             t.File("a/x", 20);
         }},
        {"a file replaced by another file", "f", [](CTempTree& t) { t.File("f", 10); },
         [&](CTempTree& t) {
             moveAway(t, "f");
             t.File("f", 20);
         }},
        {"a file replaced by a folder", "f", [](CTempTree& t) { t.File("f", 10); },
         [&](CTempTree& t) {
             moveAway(t, "f");
             t.Folder("f");
             t.File("f/x", 20);
         }},
        {"a folder replaced by a file", "d",
         [](CTempTree& t) {
             t.Folder("d");
             t.File("d/x", 10);
         },
         [&](CTempTree& t) {
             moveAway(t, "d");
             t.File("d", 20);
         }},
        {"a folder replaced by a link to it", "d",
         [](CTempTree& t) {
             t.Folder("d");
             t.File("d/x", 10);
         },
         [&](CTempTree& t) {
             moveAway(t, "d");
             t.Link("d", "d.moved");
         }},
        // The same identity as another kind: an inode number given again
        // to an entry of another kind after the listed one was removed.
        {"listed as a folder, now a file of that identity", "f", [](CTempTree& t) { t.File("f", 10); },
         [](CTempTree&) {}, [](SRemoveTarget& target) { target.isFolder = true; }},
        {"listed as a file, now a folder of that identity", "d",
         [](CTempTree& t) {
             t.Folder("d");
             t.File("d/x", 10);
         },
         [](CTempTree&) {}, [](SRemoveTarget& target) { target.isFolder = false; }},
        {"a file whose identity was not read", "f", [](CTempTree& t) { t.File("f", 10); }, [](CTempTree&) {},
         [](SRemoveTarget& target) { target.identity = {}; }},
        {"a folder whose identity was not read", "d",
         [](CTempTree& t) {
             t.Folder("d");
             t.File("d/x", 10);
         },
         [](CTempTree&) {}, [](SRemoveTarget& target) { target.identity = {}; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTempTree tree;
        c.build(tree);
        SRemoveTarget target = Listed(tree.Root() + "/", c.name);
        if (c.edit)
            c.edit(target);
        c.change(tree);
        const std::vector<std::string> before = SnapshotTree(tree.Root());

        CTreeRemover remover;
        try {
            remover.Remove(target, nullptr);
            ADD_FAILURE() << "removed";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.Cause(), kChangedSinceListed);
            EXPECT_EQ(error.Path(), tree.Path(c.name));
        }
        EXPECT_EQ(SnapshotTree(tree.Root()), before);
    }
}

// A listing that could not read the identity of its folder cannot tell
// that the path still leads to it: nothing is removed. One started through
// a link to the folder can, since the link is followed as the listing
// followed it.
TEST(TreeRemoverTest, TheListedFolderIsFoundByItsIdentity) {
    CTempTree tree;
    tree.Folder("list");
    tree.Folder("list/sel");
    tree.File("list/sel/x", 10);
    tree.Link("tolist", "list");

    SRemoveTarget unknown = Listed(tree.Path("list"), "sel");
    unknown.folderIdentity = {};
    const std::vector<std::string> before = SnapshotTree(tree.Root());
    CTreeRemover remover;
    try {
        remover.Remove(unknown, nullptr);
        ADD_FAILURE() << "removed";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.Cause(), kChangedSinceListed);
        EXPECT_EQ(error.Path(), tree.Path("list/"));
    }
    EXPECT_EQ(SnapshotTree(tree.Root()), before);

    EXPECT_TRUE(remover.Remove(Listed(tree.Path("tolist/"), "sel"), nullptr));
    EXPECT_FALSE(PathExists(tree.Path("list/sel")));
    EXPECT_TRUE(PathExists(tree.Path("tolist")));
}

// A stop asked before the removal starts leaves the entry whole.
TEST(TreeRemoverTest, AStopLeavesTheEntry) {
    CTempTree tree;
    tree.Folder("sel");
    tree.File("sel/x", 1);
    const std::atomic<bool> stop{true};
    CTreeRemover remover;
    EXPECT_FALSE(remover.Remove(Listed(tree.Root(), "sel"), &stop));
    EXPECT_TRUE(PathExists(tree.Path("sel/x")));
}

// The selected entry is removed under a name of the delete's own; whatever
// ends the removal before it is gone (a stop, a failure below it) gives what
// is left its name back. When that name was taken meanwhile, the failure
// names both.
TEST(TreeRemoverTest, WhatIsLeftOfTheSelectedEntryKeepsItsName) {
    const auto setAside = [](const char* name) { return std::string(name).starts_with(".tavrin-delete-"); };
    {
        SCOPED_TRACE("a stop part way");
        CTempTree tree;
        tree.Folder("sel");
        tree.Folder("sel/a");
        tree.Folder("sel/b");
        tree.File("sel/a/x", 10);
        tree.File("sel/b/y", 10);
        std::atomic<bool> stop{false};
        CTreeRemover remover([&](int, const char* name) {
            if (!setAside(name))
                stop = true;
        });
        EXPECT_FALSE(remover.Remove(Listed(tree.Root(), "sel"), &stop));
        EXPECT_TRUE(PathExists(tree.Path("sel")));
        for (const std::string& line : SnapshotTree(tree.Root()))
            EXPECT_FALSE(line.starts_with(".tavrin-delete-")) << line;
    }
    {
        SCOPED_TRACE("the name taken while the entry was set aside");
        CTempTree tree;
        tree.Folder("sel");
        tree.File("sel/x", 10);
        std::string aside;
        CTreeRemover remover([&](int folderFd, const char* name) {
            if (!setAside(name) || !aside.empty())
                return;
            aside = name;
            // The set-aside folder is swapped for something else, and a new
            // entry takes the selected name.
            ASSERT_EQ(::renameat(folderFd, name, folderFd, "moved"), 0);
            ASSERT_EQ(::mkdirat(folderFd, name, 0755), 0);
            ASSERT_EQ(::mkdirat(folderFd, "sel", 0755), 0);
        });
        const std::optional<SFailure> failure = RemoveFailure(remover, tree.Root(), "sel");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->path, tree.Path("sel"));
        EXPECT_NE(failure->cause.find(tree.Path(aside)), std::string::npos) << failure->cause;
        EXPECT_NE(failure->cause.find("could not be given its name back"), std::string::npos)
            << failure->cause;
        EXPECT_TRUE(PathExists(tree.Path("moved/x")));
        EXPECT_TRUE(PathExists(tree.Path(aside)));
    }
}

// Another program swaps the selected file with a file of another folder
// (RENAME_EXCHANGE) over and over while the delete runs: the delete removes
// the listed file or refuses, but the other folder's file always survives,
// under one of the two names.
TEST(TreeRemoverTest, AFileSwappedInFromAnotherFolderIsNeverRemoved) {
    constexpr int kTries = 300;
    int removed = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        CTempTree tree;
        tree.Folder("listed");
        tree.Folder("other");
        tree.File("listed/sel", 10);
        tree.File("other/keep", 20);
        const std::string sel = tree.Path("listed/sel");
        const std::string keep = tree.Path("other/keep");
        struct stat kept {};
        ASSERT_EQ(::lstat(keep.c_str(), &kept), 0);
        const SRemoveTarget target = Listed(tree.Path("listed"), "sel");

        std::atomic<bool> done{false};
        std::thread swapper([&] {
            while (!done.load()) {
                ::renameat2(AT_FDCWD, sel.c_str(), AT_FDCWD, keep.c_str(), RENAME_EXCHANGE);
            }
        });
        CTreeRemover remover;
        try {
            remover.Remove(target, nullptr);
            ++removed;
        } catch (const CFileException& error) {
            EXPECT_EQ(error.Cause(), kChangedSinceListed) << error.what();
        }
        done = true;
        swapper.join();

        // The other folder's file is still there, under one of the names.
        bool found = false;
        for (const std::string& path : {sel, keep}) {
            struct stat now {};
            found = found || (::lstat(path.c_str(), &now) == 0 && now.st_ino == kept.st_ino);
        }
        ASSERT_TRUE(found) << "the other folder's file was removed on try " << attempt;
        // Nothing is left under a name the delete gave it.
        for (const std::string& name : SnapshotTree(tree.Root()))
            EXPECT_EQ(name.find(".tavrin-delete-"), std::string::npos) << name;
    }
    // Both outcomes happen: the race is real.
    EXPECT_GT(removed, 0);
}

} // namespace
