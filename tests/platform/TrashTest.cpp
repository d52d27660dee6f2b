// Move to Trash on real trees: the home trash and the trash of another
// filesystem, the info file a file manager reads, a restore done the way a
// file manager does it, and the entries and trashes that must be refused.

#include "platform/Trash.h"
#include "ListedTarget.h"
#include "TempTree.h"
#include "analysis/FileException.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The text a move failed with (the path in place of %1); nullopt when it
// moved.
std::optional<std::string> TrashFailure(ITreeRemover& trash, const SRemoveTarget& target) {
    try {
        if (!trash.Remove(target, nullptr))
            return "stopped";
    } catch (const CFileException& error) {
        return error.what();
    }
    return std::nullopt;
}

// A path as the info file holds it, decoded the way a file manager does.
std::string Decode(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Puts trashed back as a file manager's Restore does: the original path from
// its info file (relative ones below topdir), the entry renamed there, the
// info file removed. False when the info file is not as the trash writes it.
bool Restore(const std::string& trash, const std::string& trashed, const std::string& topdir = {}) {
    const std::string info = trash + "/info/" + trashed + ".trashinfo";
    std::istringstream lines(ReadFileBytes(info));
    std::string line;
    if (!std::getline(lines, line) || line != "[Trash Info]")
        return false;
    std::optional<std::string> original;
    while (std::getline(lines, line))
        if (line.rfind("Path=", 0) == 0)
            original = Decode(line.substr(5));
    if (!original || original->empty())
        return false;
    if (original->front() != '/')
        *original = topdir + "/" + *original;
    return ::rename((trash + "/files/" + trashed).c_str(), original->c_str()) == 0 &&
           ::unlink(info.c_str()) == 0;
}

// Sets an environment variable for the life of the object.
class CEnvironment {
  public:
    CEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CEnvironment() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

const std::regex kDeletionDate("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");

// Every kind of name goes to the home trash on the same filesystem, its
// info file holding the absolute path percent-encoded byte for byte and the
// time; a restore from that info file puts the very bytes back.
TEST(TrashTest, TheHomeTrashRecordsThePathAndARestorePutsTheEntryBack) {
    CTempTree tree;
    tree.Folder("data");
    tree.Folder("in");
    const CEnvironment data("XDG_DATA_HOME", tree.Path("data"));
    const std::string trash = tree.Path("data/Trash");
    struct SCase {
        std::string name;
        std::string encoded; // as the info file must hold it
    };
    const std::vector<SCase> cases = {
        {"plain-name_1.txt~", "plain-name_1.txt~"},
        {"with space", "with%20space"},
        {"100%", "100%25"},
        {"new\nline", "new%0Aline"},
        {"\xff\xfe not utf-8", "%FF%FE%20not%20utf-8"},
        {"caf\xc3\xa9 & [x]?#", "caf%C3%A9%20%26%20%5Bx%5D%3F%23"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.encoded);
        const std::string path = tree.Path("in/" + c.name);
        WriteFile(path, "content of " + c.name);
        const SRemoveTarget target = Listed(tree.Path("in"), c.name);

        CTrash mover;
        ASSERT_EQ(TrashFailure(mover, target), std::nullopt);

        EXPECT_FALSE(PathExists(path));
        EXPECT_EQ(ReadFileBytes(trash + "/files/" + c.name), "content of " + c.name);
        const std::string info = ReadFileBytes(trash + "/info/" + c.name + ".trashinfo");
        const std::string head = "[Trash Info]\nPath=" + tree.Root() + "/in/" + c.encoded + "\n";
        ASSERT_EQ(info.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(info.substr(head.size()), kDeletionDate)) << info;

        ASSERT_TRUE(Restore(trash, c.name));
        EXPECT_EQ(ReadFileBytes(path), "content of " + c.name);
    }
    EXPECT_TRUE(Names(trash + "/files").empty());
    EXPECT_TRUE(Names(trash + "/info").empty());
    // Made for this user alone.
    struct stat status {};
    ASSERT_EQ(::stat(trash.c_str(), &status), 0);
    for (const char* part : {"", "/files", "/info"}) {
        ASSERT_EQ(::stat((trash + part).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << part;
    }
}

// Without XDG_DATA_HOME the home trash is below HOME; a second entry of the
// same name gets a name of its own, and a folder with a known size gets its
// line in the size cache, keyed by its info file's time.
TEST(TrashTest, NamesNeverCollideAndFoldersGetTheirSizeLine) {
    CTempTree tree;
    tree.Folder("home");
    tree.Folder("a");
    tree.Folder("b");
    tree.Folder("a/same name");
    tree.File("a/same name/inside", 10);
    WriteFile(tree.Path("b/same name"), "b's");
    const CEnvironment noData("XDG_DATA_HOME", "");
    ::unsetenv("XDG_DATA_HOME");
    const CEnvironment home("HOME", tree.Path("home"));
    const std::string trash = tree.Path("home/.local/share/Trash");

    CTrash mover;
    SRemoveTarget folder = Listed(tree.Path("a"), "same name");
    folder.allocated = 12345;
    ASSERT_EQ(TrashFailure(mover, folder), std::nullopt);
    ASSERT_EQ(TrashFailure(mover, Listed(tree.Path("b"), "same name")), std::nullopt);

    EXPECT_EQ(Names(trash + "/files"), (std::vector<std::string>{"same name", "same name.2"}));
    EXPECT_TRUE(PathExists(trash + "/files/same name/inside"));
    EXPECT_EQ(ReadFileBytes(trash + "/files/same name.2"), "b's");
    EXPECT_NE(
        ReadFileBytes(trash + "/info/same name.2.trashinfo").find("Path=" + tree.Root() + "/b/same%20name\n"),
        std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((trash + "/info/same name.trashinfo").c_str(), &info), 0);
    EXPECT_EQ(ReadFileBytes(trash + "/directorysizes"),
              "12345 " + std::to_string(info.st_mtime) + " same%20name\n");

    // Restored, both are back where they were, each with its own content.
    ASSERT_TRUE(Restore(trash, "same name"));
    ASSERT_TRUE(Restore(trash, "same name.2"));
    EXPECT_TRUE(PathExists(tree.Path("a/same name/inside")));
    EXPECT_EQ(ReadFileBytes(tree.Path("b/same name")), "b's");
}

// An entry that is not the one listed, replaced before the command or at
// the very moment of the move, stays where it is, and so does the one that
// was listed; the trash keeps no record of either.
TEST(TrashTest, AnEntryReplacedSinceTheListingIsLeftAlone) {
    for (const bool atTheMove : {false, true}) {
        SCOPED_TRACE(atTheMove ? "replaced right before the rename" : "replaced before the command");
        CTempTree tree;
        tree.Folder("data");
        tree.Folder("in");
        const CEnvironment data("XDG_DATA_HOME", tree.Path("data"));
        WriteFile(tree.Path("in/a"), "listed");
        const SRemoveTarget target = Listed(tree.Path("in"), "a");
        const auto replace = [&] {
            ASSERT_EQ(::rename(tree.Path("in/a").c_str(), tree.Path("in/a.old").c_str()), 0);
            WriteFile(tree.Path("in/a"), "newcomer");
        };
        if (!atTheMove)
            replace();
        CTrash mover([&](int, const char*) {
            if (atTheMove)
                replace();
        });
        EXPECT_EQ(TrashFailure(mover, target),
                  tree.Path("in/a") + " has changed since it was listed; rescan first.");
        EXPECT_EQ(ReadFileBytes(tree.Path("in/a")), "newcomer");
        EXPECT_EQ(ReadFileBytes(tree.Path("in/a.old")), "listed");
        EXPECT_TRUE(Names(tree.Path("data/Trash/files")).empty());
        EXPECT_TRUE(Names(tree.Path("data/Trash/info")).empty());
    }
}

// A home trash that cannot be used is said, naming it and why, and nothing
// moves; nor does a folder whose trash would be inside itself.
TEST(TrashTest, AnUnusableHomeTrashMovesNothing) {
    CTempTree tree;
    // A "%1" in the trash's own path is said as it is, not taken for the entry.
    tree.Folder("d%1ta");
    tree.Folder("in");
    tree.File("in/x", 5);
    const CEnvironment data("XDG_DATA_HOME", tree.Path("d%1ta"));
    tree.File("d%1ta/Trash", 0); // a file where the trash should be
    CTrash mover;
    EXPECT_EQ(TrashFailure(mover, Listed(tree.Path("in"), "x")),
              tree.Path("in/x") + " cannot be moved to the trash: the trash in the home folder, " +
                  tree.Path("d%1ta/Trash") + ", cannot be used (Not a directory).");
    EXPECT_TRUE(PathExists(tree.Path("in/x")));

    ASSERT_EQ(::unlink(tree.Path("d%1ta/Trash").c_str()), 0);
    EXPECT_EQ(TrashFailure(mover, Listed(tree.Root(), "d%1ta")),
              tree.Path("d%1ta") + " cannot be moved to the trash: the trash folder " +
                  tree.Path("d%1ta/Trash") +
                  " is inside it, and a trash cannot go into a trash; use Delete to remove it for good.");
    EXPECT_TRUE(PathExists(tree.Path("d%1ta/Trash/files")));
    EXPECT_TRUE(Names(tree.Path("d%1ta/Trash/info")).empty());
}

// Nothing of the trash goes into the trash: not the trash folder, nothing
// inside it (what it records would no longer match what it holds), nothing
// that holds it; whatever path leads there, a link or a bind mount.
TEST(TrashTest, TheTrashItsContentAndWhatHoldsItAreRefused) {
    CTempTree tree;
    tree.Folder("home");
    tree.Folder("home/.local");
    tree.Folder("home/.local/share");
    tree.Folder("in");
    tree.File("in/earlier", 3);
    const CEnvironment noData("XDG_DATA_HOME", "");
    ::unsetenv("XDG_DATA_HOME");
    const CEnvironment home("HOME", tree.Path("home"));
    CTrash mover;
    ASSERT_EQ(TrashFailure(mover, Listed(tree.Path("in"), "earlier")), std::nullopt);
    const std::string trash = tree.Path("home/.local/share/Trash");
    tree.Link("link", trash);
    tree.Folder("bound");
    const bool bound = tree.BindMount("home/.local/share/Trash", "bound");

    const std::string itself = "it is the trash folder " + trash + " itself";
    const std::string inside =
        "it is inside the trash folder " + trash + ", whose records would no longer match what it holds";
    const std::string holds =
        "the trash folder " + trash + " is inside it, and a trash cannot go into a trash";
    struct SCase {
        std::string folder;
        std::string name;
        std::string why;
    };
    std::vector<SCase> cases = {
        {trash, "info", inside},
        {trash, "files", inside},
        {trash + "/files", "earlier", inside},
        {trash + "/info", "earlier.trashinfo", inside},
        {tree.Path("home/.local/share"), "Trash", itself},
        {tree.Path("home/.local"), "share", holds},
        {tree.Path("home"), ".local", holds},
        {tree.Root(), "home", holds},
        {tree.Path("link"), "info", inside},
        {tree.Path("link/files"), "earlier", inside},
    };
    if (bound) {
        cases.push_back({tree.Path("bound"), "info", inside});
        cases.push_back({tree.Path("bound/files"), "earlier", inside});
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.name);
        EXPECT_EQ(TrashFailure(mover, Listed(c.folder, c.name)),
                  c.folder + "/" + c.name + " cannot be moved to the trash: " + c.why +
                      "; use Delete to remove it for good.");
    }
    // The earlier entry is still there to restore.
    if (bound)
        tree.Unmount("bound");
    EXPECT_EQ(Names(trash + "/files"), std::vector<std::string>{"earlier"});
    EXPECT_EQ(Names(trash + "/info"), std::vector<std::string>{"earlier.trashinfo"});
    ASSERT_TRUE(Restore(trash, "earlier"));
    EXPECT_TRUE(PathExists(tree.Path("in/earlier")));
}

constexpr int kNoMountNamespace = 99;

// What one case on the second filesystem sets up below its top folder
// before the move, and where the entry must end up.
struct STopdirCase {
    const char* what;
    const char* sharedTrash; // what .Trash is: "" none, "sticky", "plain", "link"
    bool ownLinked;          // .Trash-0 is a link planted to another folder
    mode_t ownMode;          // .Trash-0 is there beforehand with this mode; 0: not there
    bool ownForeign;         // that .Trash-0 belongs to another user
    const char* trashUsed;   // relative to the top folder; null: refused
    const char* refusedWhy;  // when refused
};

const STopdirCase kTopdirCases[] = {
    {"no shared trash", "", false, 0, false, ".Trash-0", nullptr},
    {"a sticky shared trash", "sticky", false, 0, false, ".Trash/0", nullptr},
    {"a shared trash without the sticky bit", "plain", false, 0, false, ".Trash-0", nullptr},
    {"a shared trash that is a link", "link", false, 0, false, ".Trash-0", nullptr},
    {"a link planted as the user's trash", "", true, 0, false, nullptr, ".Trash-0 is a link"},
    {"the user's own trash open to everyone", "", false, 0777, false, ".Trash-0", nullptr},
    {"another user's folder as the user's trash", "", false, 0700, true, nullptr,
     ".Trash-0 belongs to another user"},
};

// In a child with a mount namespace of its own: a tmpfs on <root>/mnt, the
// home trash on the tree's filesystem; each case moves "sub/a file" of the
// tmpfs to its trash, checks the info file and restores it. Returns 0, or
// 10 * (case + 1) + what failed.
int TrashOnAnotherFilesystem(const std::string& root) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNoMountNamespace;
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string top = root + "/mnt";
    int code = 0;
    for (const STopdirCase& c : kTopdirCases) {
        code += 10;
        if (::mount("tavrin-test", top.c_str(), "tmpfs", 0, "size=1m") != 0)
            return kNoMountNamespace;
        ::mkdir((top + "/sub").c_str(), 0755);
        WriteFile(top + "/sub/a file", "on the second filesystem");
        ::mkdir((root + "/elsewhere").c_str(), 0777);
        if (std::string(c.sharedTrash) == "link") {
            if (::symlink((root + "/elsewhere").c_str(), (top + "/.Trash").c_str()) != 0)
                return code + 1;
        } else if (*c.sharedTrash) {
            if (::mkdir((top + "/.Trash").c_str(), 0777) != 0 ||
                ::chmod((top + "/.Trash").c_str(), std::string(c.sharedTrash) == "sticky" ? 01777 : 0777) !=
                    0)
                return code + 1;
        }
        if (c.ownLinked && ::symlink((root + "/elsewhere").c_str(), (top + "/.Trash-0").c_str()) != 0)
            return code + 1;
        if (c.ownMode != 0 && (::mkdir((top + "/.Trash-0").c_str(), 0700) != 0 ||
                               ::chmod((top + "/.Trash-0").c_str(), c.ownMode) != 0 ||
                               (c.ownForeign && ::chown((top + "/.Trash-0").c_str(), 4321, 4321) != 0)))
            return code + 1;

        CTrash mover;
        const std::optional<std::string> failure = TrashFailure(mover, Listed(top + "/sub", "a file"));
        if (!c.trashUsed) {
            // Refused, saying why, and nothing moved anywhere.
            const std::string expected =
                top + "/sub/a file cannot be moved to the trash: no trash can be made on " + top + " (" +
                c.refusedWhy + "); use Delete to remove it for good.";
            if (failure != expected) {
                std::fprintf(stderr, "refused with: %s\n", failure ? failure->c_str() : "(moved)");
                return code + 2;
            }
            if (!PathExists(top + "/sub/a file") || !Names(root + "/elsewhere").empty() ||
                PathExists(root + "/data/Trash/files/a file"))
                return code + 3;
        } else {
            if (failure)
                return code + 2;
            const std::string trash = top + "/" + c.trashUsed;
            if (PathExists(top + "/sub/a file") ||
                ReadFileBytes(trash + "/files/a file") != "on the second filesystem")
                return code + 3;
            // Relative to the top folder, as the trash of a filesystem holds it.
            const std::string info = ReadFileBytes(trash + "/info/a file.trashinfo");
            const std::string head = "[Trash Info]\nPath=sub/a%20file\n";
            if (info.substr(0, head.size()) != head ||
                !std::regex_match(info.substr(head.size()), kDeletionDate))
                return code + 4;
            struct stat status {};
            if (::lstat(trash.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
                (status.st_mode & 0777) != 0700)
                return code + 5;
            // Only the trash used was made.
            if (std::string(c.trashUsed) == ".Trash-0" && *c.sharedTrash && *c.sharedTrash != 'l' &&
                PathExists(top + "/.Trash/0"))
                return code + 6;
            if (!Restore(trash, "a file", top) ||
                ReadFileBytes(top + "/sub/a file") != "on the second filesystem")
                return code + 7;
            if (!Names(root + "/elsewhere").empty() || PathExists(root + "/data/Trash/files/a file"))
                return code + 8;
        }
        if (::umount2(top.c_str(), MNT_DETACH) != 0)
            return code + 9;
    }
    // The mount point itself is no entry to move.
    if (::mount("tavrin-test", top.c_str(), "tmpfs", 0, "size=1m") != 0)
        return kNoMountNamespace;
    CTrash mover;
    if (TrashFailure(mover, Listed(root, "mnt")) !=
        top + " is a mount point; it cannot be moved to the trash.")
        return 1;
    // The trash of a filesystem is refused like the home one: what is inside
    // it, and a folder that holds the filesystem it is on.
    const std::string outer = root + "/outer";
    const std::string trash = outer + "/mnt/.Trash-0";
    if (::mkdir(outer.c_str(), 0755) != 0 || ::mkdir((outer + "/mnt").c_str(), 0755) != 0 ||
        ::mount("tavrin-test", (outer + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mkdir(trash.c_str(), 0700) != 0 || ::mkdir((trash + "/files").c_str(), 0700) != 0)
        return kNoMountNamespace;
    WriteFile(trash + "/files/x", "trashed before");
    if (TrashFailure(mover, Listed(root, "outer")) !=
        outer + " cannot be moved to the trash: the trash folder " + trash +
            " is inside it, and a trash cannot go into a trash; use Delete to remove it for good.")
        return 2;
    if (TrashFailure(mover, Listed(trash + "/files", "x")) !=
        trash + "/files/x cannot be moved to the trash: it is inside the trash folder " + trash +
            ", whose records would no longer match what it holds; use Delete to remove it for good.")
        return 3;
    return 0;
}

TEST(TrashTest, AnotherFilesystemUsesItsOwnTrashNeverTheHomeOne) {
    CTempTree tree;
    tree.Folder("data");
    tree.Folder("mnt");
    const int code = RunInChild(tree.Root(), TrashOnAnotherFilesystem);
    if (code == kNoMountNamespace)
        GTEST_SKIP() << "no mount namespace of its own can be had here";
    std::string cases;
    for (std::size_t i = 0; i < std::size(kTopdirCases); ++i)
        cases += std::to_string(10 * (i + 1)) + ": " + kTopdirCases[i].what + "; ";
    EXPECT_EQ(code, 0)
        << cases
        << "ones: 1 setting up, 2 the outcome, 3 where the entry is, 4 the info file, 5 the "
           "trash's mode, 6 a trash made that is not used, 7 the restore, 8 the home trash "
           "or the link's target touched, 9 unmounting; 1 alone: the mount point moved; 2 and 3 alone: "
           "a folder holding a filesystem's trash, and an entry inside it, moved";
}

} // namespace
