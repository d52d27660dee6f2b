// The traversal the walk and the remover share, with a visitor that only
// opens and reads: a level found again through ".." must be the very folder
// that was left, and a deep tree keeps open the levels nearest the deepest,
// within what the budget spares, finding each closed level again once.

#include "platform/internal/FolderTraversal.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct SLevel : scan::STraversalLevel {
    std::string path; // relative to the tree's root, as it was gone into
};

// Spares at most `spare` descriptors and counts what the traversal asks.
struct SBudget {
    long spare = 0;
    long reserved = 0;
    long mostReserved = 0;
    long opened = 0;
    long closed = 0;

    bool ReserveDescriptor() {
        if (reserved >= spare)
            return false;
        mostReserved = std::max(mostReserved, ++reserved);
        return true;
    }
    void ReleaseDescriptor() { --reserved; }
    void Opened() { ++opened; }
    void Closed() { ++closed; }
};

using CTraversal = scan::CFolderTraversal<SLevel, SBudget>;

// Lists the sub-folders of the level's folder, sorted, so that the order
// of a traversal is known.
void ReadFolders(SLevel& level) {
    const int copy = ::dup(level.fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status {};
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != ".." &&
            ::fstatat(level.fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        level.folders.Add(name.data(), name.size());
}

// Goes into every sub-folder it can open, recording each with the path it
// was gone into by, and each level found lost; afterEnter runs once a
// folder is the top, with its path.
class CRecorder {
  public:
    CRecorder(CTraversal& traversal, SBudget& budget) : m_traversal(traversal), m_budget(budget) {}

    std::function<void(const std::string&)> afterEnter;
    std::vector<std::string> entered;
    std::vector<std::string> lost;
    long opens = 0;    // by this visitor; the budget's others are the ".." ones
    long mostOpen = 0; // levels open at once, the top among them

    bool Enter(std::size_t at) {
        SLevel& top = m_traversal.Top();
        const std::string name = top.folders.At(at);
        SLevel child;
        child.fd = ::openat(top.fd, name.c_str(), kFolderFlags);
        if (child.fd < 0)
            return true; // not there (where a level was followed elsewhere)
        m_budget.Opened();
        ++opens;
        child.path = top.path + "/" + name;
        entered.push_back(child.path);
        ReadFolders(child);
        m_traversal.Push(std::move(child));
        mostOpen = std::max(mostOpen, m_traversal.OpenCount());
        if (afterEnter)
            afterEnter(m_traversal.Top().path);
        return true;
    }

    scan::ELeave Leave(bool parentFound, int) {
        if (!parentFound)
            lost.push_back(m_traversal.Parent().path);
        return scan::ELeave::Pop;
    }

  private:
    CTraversal& m_traversal;
    SBudget& m_budget;
};

// Traverses the folder relative below the tree's root, from its start.
void Traverse(CTempTree& tree, const std::string& relative, CRecorder& recorder, CTraversal& traversal,
              SBudget& budget) {
    SLevel start;
    start.fd = ::open(tree.Path(relative).c_str(), kFolderFlags);
    ASSERT_GE(start.fd, 0);
    budget.Opened();
    ++recorder.opens;
    start.path = relative;
    ReadFolders(start);
    traversal.Push(std::move(start));
    EXPECT_TRUE(traversal.Run(recorder));
}

// Every level below the top is closed, and something is moved while the
// traversal is inside. ".." leads to wherever a folder is now: a folder
// moved out from under its closed parent finds another folder there, which
// is not taken for the parent (nothing of it is gone into: it holds
// folders named as the parent's); a closed folder moved as a whole is still
// itself, and what is in it is gone into.
TEST(FolderTraversalTest, AClosedLevelIsFoundAgainOnlyWhenItIsTheFolderThatWasLeft) {
    struct SCase {
        const char* what;
        const char* moved; // when p/a/b is the top; none: ""
        const char* to;
        std::vector<std::string> entered;
        std::vector<std::string> lost;
    };
    const SCase cases[] = {
        {"nothing moved", "", "", {"p/a", "p/a/b", "p/a/b/c", "p/a/z1", "p/a/z2", "p/y"}, {}},
        {"the top moved into another folder", "p/a/b", "other/b", {"p/a", "p/a/b", "p/a/b/c"}, {"p/a", "p"}},
        {"a closed level moved as a whole",
         "p/a",
         "other/a",
         {"p/a", "p/a/b", "p/a/b/c", "p/a/z1", "p/a/z2"},
         {"p"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTempTree tree;
        for (const char* folder : {"p", "p/a", "p/a/b", "p/a/b/c", "p/a/z1", "p/a/z2", "p/y", "other",
                                   "other/z1", "other/z2", "other/y"})
            tree.Folder(folder);
        SBudget budget;
        CTraversal traversal(budget, 0, kFolderFlags);
        CRecorder visitor(traversal, budget);
        visitor.afterEnter = [&](const std::string& path) {
            if (path == "p/a/b" && *c.moved) {
                ASSERT_EQ(::rename(tree.Path(c.moved).c_str(), tree.Path(c.to).c_str()), 0);
            }
        };
        Traverse(tree, "p", visitor, traversal, budget);
        EXPECT_EQ(visitor.entered, c.entered);
        EXPECT_EQ(visitor.lost, c.lost);
        EXPECT_EQ(visitor.mostOpen, 1);
    }
}

// A chain deeper than the levels held, each level with side folders gone
// into after the next level: the levels held are the ones nearest the
// deepest, never more than the budget spares, each closed level is found
// again through ".." once, and every descriptor and share goes back.
TEST(FolderTraversalTest, DeepChainsHoldTheNearestLevelsAndFindEachClosedOneAgainOnce) {
    constexpr int kLevels = 60;
    constexpr int kSides = 3;
    CTempTree tree;
    tree.Folder("top");
    tree.DeepChain("top", kLevels, "a", 0);
    std::string level = "top";
    for (int depth = 0; depth < kLevels; ++depth) {
        level += "/a";
        for (int side = 0; side < kSides; ++side)
            tree.Folder(level + "/s" + std::to_string(side));
    }
    struct SCase {
        std::size_t maxHeld;
        long spare;
    };
    for (const SCase c : {SCase{4, 100}, SCase{32, 2}, SCase{1, 1}, SCase{100, 100}}) {
        SCOPED_TRACE("held " + std::to_string(c.maxHeld) + ", spare " + std::to_string(c.spare));
        SBudget budget;
        budget.spare = c.spare;
        {
            CTraversal traversal(budget, c.maxHeld, kFolderFlags);
            CRecorder visitor(traversal, budget);
            Traverse(tree, "top", visitor, traversal, budget);
            EXPECT_EQ(visitor.entered.size(), static_cast<std::size_t>(kLevels * (kSides + 1)));
            EXPECT_TRUE(visitor.lost.empty());
            const long held = std::min(static_cast<long>(c.maxHeld), c.spare);
            EXPECT_LE(budget.mostReserved, held);
            EXPECT_EQ(visitor.mostOpen, std::min<long>(held, kLevels + 1) + 1);
            // The levels beyond those held from the deepest are closed on
            // the way down, each once, and found again once.
            const long refound = budget.opened - visitor.opens;
            EXPECT_EQ(refound, std::max<long>(0, kLevels + 1 - held));
        }
        EXPECT_EQ(budget.reserved, 0);
        EXPECT_EQ(budget.closed, budget.opened);
    }
}

} // namespace
