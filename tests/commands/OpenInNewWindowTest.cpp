#include "commands/TavrinDoc.h"

#include "RecordingStarter.h"
#include "TempTree.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/SequentialWalker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

class COpenInNewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tree.Folder("Photos 2006");
        m_tree.Folder("\"quoted\" 'single' back\\slash");
        m_tree.Folder("-rf");
        m_tree.Folder("--help");
        m_tree.Folder("\xff\xfe not utf-8 \xe9");
        m_tree.Folder("line\nbreak");
        m_tree.Folder("target");
        m_tree.File("file", 10);
        m_tree.Link("link to folder", "target");
        m_tree.Link("link to file", "file");
        m_tree.Link("dangling", "nowhere");
        m_tree.Folder("vanished");
        m_doc.OnOpenDocument(m_tree.Root());
        ASSERT_TRUE(m_doc.WaitOutcome().has_value());
        ASSERT_EQ(m_doc.GetPath(), m_tree.Root() + "/");
        ASSERT_EQ(::rmdir((m_tree.Root() + "/vanished").c_str()), 0);
    }

    // Opens the row of that name in the listing shown; a name that is no
    // row gives an index past the last.
    bool Open(const std::string& name) {
        const SListing& shown = m_doc.GetListing();
        std::size_t row = 0;
        while (row < shown.rows.size() && shown.Name(shown.rows[row]) != name)
            ++row;
        return CTavrinDoc::OpenInNewWindow(shown, row, m_starter);
    }

    CTempTree m_tree;
    CSequentialWalker m_walker;
    CDiskSpaceQuery m_disk;
    CTavrinDoc m_doc{m_walker, m_disk};
    CRecordingStarter m_starter;
};

// A folder starts one new instance with its full path and a trailing '/', the
// exact bytes of its name included; anything that is no folder starts nothing.
// A name with a leading dash is never taken for a switch: the argument always
// begins with '/'.
TEST_F(COpenInNewWindowTest, StartsOnlyFoldersWithTheirExactPath) {
    struct SCase {
        std::string name;
        bool opens;
    };
    const std::vector<SCase> cases = {
        {"Photos 2006", true},
        {"\"quoted\" 'single' back\\slash", true},
        {"-rf", true},
        {"--help", true},
        {"\xff\xfe not utf-8 \xe9", true},
        {"line\nbreak", true},
        // A link to a folder opens that folder, as naming it would.
        {"link to folder", true},
        {"file", false},
        {"link to file", false},
        {"dangling", false},
        {"", false},         // no row selected
        {"vanished", false}, // listed once, gone since
        {"file/..", false},  // never more than one name
    };
    for (const SCase& c : cases) {
        m_starter.m_arguments.clear();
        EXPECT_EQ(Open(c.name), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(m_starter.m_arguments, std::vector<std::string>{m_tree.Root() + "/" + c.name + "/"})
                << c.name;
        } else {
            EXPECT_TRUE(m_starter.m_arguments.empty()) << c.name;
        }
    }
    // The document is as it was.
    EXPECT_EQ(m_doc.GetPath(), m_tree.Root() + "/");
    EXPECT_FALSE(m_doc.IsRefreshing());
}

// A start that fails says so on standard output with the errno, and only there.
TEST_F(COpenInNewWindowTest, AFailedStartWritesTheErrno) {
    m_starter.m_nError = ENOENT;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Open("Photos 2006"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateProcess failed (2).\n");

    m_starter.m_nError = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Open("file"));
    EXPECT_TRUE(Open("-rf"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A folder typed relative to the current folder, even one that begins with
// '-', starts the new window with the full path of the sub-folder: the
// argument never looks like a switch. When the current folder cannot be read
// there is no full path to give, and nothing is started.
TEST(OpenInNewWindowRelativeTest, ARelativeFolderIsPassedInFull) {
    CTempTree tree;
    tree.Folder("-d");
    tree.Folder("-d/sub");
    const int result = RunInChild(tree.Root(), [](const std::string& root) {
        if (::chdir(root.c_str()) != 0)
            return 10;
        CSequentialWalker walker;
        CDiskSpaceQuery disk;
        CTavrinDoc doc(walker, disk);
        doc.OnSelectDisk("-d");
        if (!doc.WaitOutcome().has_value() || doc.GetPath() != "-d/")
            return 11;
        CRecordingStarter starter;
        const SListing& shown = doc.GetListing();
        if (shown.rows.size() != 1 || shown.Name(shown.rows[0]) != "sub" ||
            !CTavrinDoc::OpenInNewWindow(shown, 0, starter))
            return 12;
        if (starter.m_arguments != std::vector<std::string>{root + "/-d/sub/"})
            return 13;
        starter.m_arguments.clear();
        starter.m_bNoCurrentFolder = true;
        if (CTavrinDoc::OpenInNewWindow(shown, 0, starter) || !starter.m_arguments.empty())
            return 14;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
