#include "analysis/LargestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'700'000'000;
constexpr std::uint64_t kDevice = 7;

struct SFile {
    std::string path;
    std::uint64_t length;
};

// A tree of the shape the rows give: each folder's files, then its
// sub-folders, written as a walk would write them. Besides the files, every
// folder holds a link and a FIFO of the largest length and an entry whose
// status could not be read: none of them may appear.
class CTreeOf {
  public:
    explicit CTreeOf(std::vector<SFile> files) : m_files(std::move(files)) {}
    std::shared_ptr<CFolderTree> Build() {
        CTreeBuilder builder(kStart, kDevice, 100);
        CTreeBuilder::CFolderWriter writer(builder);
        Write(builder, writer, 0, "");
        return builder.Finish();
    }

  private:
    void Write(CTreeBuilder& builder, CTreeBuilder::CFolderWriter& writer, std::uint32_t index,
               const std::string& prefix) {
        std::vector<std::string> subs;
        builder.SetFolderStatus(index, kStart, 1000 + index, 8);
        writer.Begin(index);
        writer.AddDots(2);
        for (const SFile& file : m_files) {
            if (file.path.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string rest = file.path.substr(prefix.size());
            const std::size_t slash = rest.find('/');
            if (slash == std::string::npos) {
                writer.AddStatus(rest, ETreeKind::File, file.length, (file.length + 511) / 512, kStart,
                                 ++m_inode, 1, kDevice);
            } else if (std::find(subs.begin(), subs.end(), rest.substr(0, slash)) == subs.end()) {
                subs.push_back(rest.substr(0, slash));
            }
        }
        writer.AddStatus("~link", ETreeKind::Link, 1u << 30, 0, kStart, ++m_inode, 1, kDevice);
        writer.AddStatus("~fifo", ETreeKind::Other, 1u << 30, 0, kStart, ++m_inode, 1, kDevice);
        writer.AddUnread("~lost", ETreeKind::File);
        for (const std::string& sub : subs)
            writer.AddStatus(sub, ETreeKind::Folder, 4096, 8, kStart, ++m_inode, 2, kDevice);
        const std::uint32_t first = writer.End(true);
        for (std::size_t i = 0; i < subs.size(); ++i)
            Write(builder, writer, first + static_cast<std::uint32_t>(i), prefix + subs[i] + "/");
    }

    std::vector<SFile> m_files;
    std::uint64_t m_inode = 100;
};

// What the answer must be: every file sorted by the rule, cut at count.
std::vector<std::pair<std::uint64_t, std::string>> Expected(std::vector<SFile> files, std::size_t count) {
    std::vector<std::pair<std::uint64_t, std::string>> sorted;
    for (const SFile& file : files)
        sorted.emplace_back(file.length, file.path);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        // std::string compares its bytes as unsigned char.
        return a.second < b.second;
    });
    sorted.resize(std::min(sorted.size(), count));
    return sorted;
}

std::vector<std::pair<std::uint64_t, std::string>> Got(const std::vector<SLargeFile>& files) {
    std::vector<std::pair<std::uint64_t, std::string>> got;
    for (const SLargeFile& file : files)
        got.emplace_back(static_cast<std::uint64_t>(file.size), file.path);
    return got;
}

TEST(LargestFilesTest, AnswerIsASortOfTheFilesCutAtTheCount) {
    // Ties across folders: "a b/x", "a/x", "a.b" and "a/x/y" order by their
    // bytes (' ' < '.' < '/'), whichever folder the walk read first;
    // "\xC3\xA9" is above every ASCII byte.
    const std::vector<SFile> files = {
        {"big", 5000},  {"a/x/y", 70},        {"a/x/z", 70}, {"a b/x", 70},
        {"a.b", 70},    {"a/x/\xC3\xA9", 70}, {"a/w", 70},   {"deep/er/est/f", 4999},
        {"a/small", 1}, {"zero", 0},          {"a/zero", 0}, {"Z", 70},
    };
    const struct {
        const char* name;
        std::vector<SFile> files;
        std::size_t count;
    } cases[] = {
        {"all", files, 100},         {"cut inside the ties", files, 5},
        {"one", files, 1},           {"exactly all", files, files.size()},
        {"no files at all", {}, 10}, {"only one file", {{"only", 3}}, 10},
        {"zero asked", files, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTreeOf tree(c.files);
        const auto built = tree.Build();
        const std::vector<SLargeFile> largest = LargestFiles(*built, 0, c.count, ESizeMeasure::Listing);
        EXPECT_EQ(Got(largest), Expected(c.files, c.count));
        for (const SLargeFile& file : largest)
            EXPECT_EQ(built->RelativePath(file.folder).empty()
                          ? std::string(file.Name())
                          : built->RelativePath(file.folder) + "/" + std::string(file.Name()),
                      file.path);
    }
}

TEST(LargestFilesTest, PathsAreRelativeToTheFolderAskedAbout) {
    CTreeOf tree({{"top", 900}, {"a/b/one", 10}, {"a/b/c/two", 20}, {"a/three", 30}});
    const auto built = tree.Build();
    const std::optional<std::uint32_t> b = built->FindFolder("a/b");
    ASSERT_TRUE(b);
    EXPECT_EQ(Got(LargestFiles(*built, *b, 10, ESizeMeasure::Listing)),
              (std::vector<std::pair<std::uint64_t, std::string>>{{20, "c/two"}, {10, "one"}}));
}

TEST(LargestFilesTest, AllocatedMeasureAndRemovedEntries) {
    CTreeOf tree({{"long", 1000}, {"short", 600}, {"gone", 5000}});
    // "gone" is the third entry of the root.
    const auto built = CFolderTree::WithRemoved(*tree.Build(), 0, {2});
    // 1000 bytes take two blocks, 600 two as well: the tie goes by name.
    EXPECT_EQ(Got(LargestFiles(*built, 0, 10, ESizeMeasure::Allocated)),
              (std::vector<std::pair<std::uint64_t, std::string>>{{1024, "long"}, {1024, "short"}}));
}

TEST(LargestFilesTest, StopGivesNothingAndProgressCountsEveryEntryLookedAt) {
    CTreeOf tree({{"a/b/c/d/one", 10}, {"a/two", 20}, {"e/three", 30}});
    const auto built = tree.Build();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> counted{0};
    EXPECT_EQ(LargestFiles(*built, 0, 10, ESizeMeasure::Listing, &stop, &counted).size(), 3u);
    EXPECT_EQ(counted.load(), built->Entries());
    stop = true;
    EXPECT_TRUE(LargestFiles(*built, 0, 10, ESizeMeasure::Listing, &stop, &counted).empty());
}
} // namespace
