/*
 * Exercises CProfile, which keeps a recent-file list and a preview page count in a QSettings file
 * under a temporary configuration root. The list holds at most four absolute paths, most recent
 * first and without duplicates, read from keys File1 to File4 of the "Recent File List" group. The
 * page count lives under Settings. Loading skips any entry that is not a plain absolute path.
 * RemoveProfile deletes the file, and then the organisation's folder once nothing else is in it.
 */
#include "TempTree.h"
#include "platform/Profile.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The organisation's folder under the configuration root, where the tests expect CProfile to keep
// tavrin.conf.
const std::string kProfileFolder = "Local AppWizard-Generated Applications";

// Each test gets an empty configuration folder of its own. QSettings reads
// XDG_CONFIG_HOME only once per process, so the folder is handed to it
// directly as the user-scope path, which is what XDG_CONFIG_HOME sets.
class ProfileTest : public testing::Test {
  protected:
    // Runs before each test body, so every CProfile made in the test reads and writes under this
    // root.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_tree.Root()));
    }

    std::string ProfileFile() const { return m_tree.Path(kProfileFolder + "/tavrin.conf"); }

    // The result of mkdir is ignored so that repeated calls, as in the damaged-entries loop, reuse
    // the existing folder. The stream truncates, so each call replaces the whole file.
    void WriteProfile(const std::string& text) {
        mkdir(m_tree.Path(kProfileFolder).c_str(), 0700);
        std::ofstream(ProfileFile(), std::ios::binary) << text;
    }

    CTempTree m_tree;
};

TEST_F(ProfileTest, RecentPathsSurviveARestartByteForByte) {
    // One path is not UTF-8, and the other holds ini separators, quotes and control characters;
    // both must come back unchanged.
    const std::string notUtf8 = "/tmp/caf\xe9/\xff\xfe dir";
    const std::string withSpecials = "/srv/a=b;c,d \"quoted\" \\back\ttab\nline";
    {
        CProfile profile;
        EXPECT_TRUE(profile.RecentFiles().empty());
        profile.AddRecentFile(withSpecials);
        profile.AddRecentFile(notUtf8);
        profile.SetPreviewPages(2);
        ASSERT_TRUE(profile.Save());
    }
    struct stat status {};
    EXPECT_EQ(stat(ProfileFile().c_str(), &status), 0) << "the profile lives under the organisation's folder";

    CProfile again;
    // The path added last is listed first.
    EXPECT_EQ(again.RecentFiles(), (std::vector<std::string>{notUtf8, withSpecials}));
    EXPECT_EQ(again.PreviewPages(), 2);
}

TEST_F(ProfileTest, ListKeepsFourMostRecentFirstWithoutDuplicates) {
    CProfile profile;
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) {
        profile.AddRecentFile(path);
    }
    // The fifth add pushes out the oldest entry, "/a".
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/e", "/d", "/c", "/b"}));

    profile.AddRecentFile("/c"); // moves to the top
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));

    // "/C" counts as a new entry, so the oldest, "/b", drops off.
    profile.AddRecentFile("/C"); // paths compare exactly
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/C", "/c", "/e", "/d"}));

    profile.AddRecentFile("");         // nothing to reopen
    profile.AddRecentFile("relative"); // would open whatever the current folder holds
    // Built with an explicit length so the NUL stays inside; such a path is refused like the two
    // above.
    profile.AddRecentFile(std::string("/x\0y", 4));
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/C", "/c", "/e", "/d"}));

    profile.RemoveRecentFile("/e");
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/C", "/c", "/d"}));
}

// A shorter list saved over a longer one leaves no stale entry behind, and a
// zero page count is not written.
TEST_F(ProfileTest, SavingAShorterListDropsTheRest) {
    WriteProfile("[Recent%20File%20List]\nFile1=/1\nFile2=/2\nFile3=/3\nFile4=/4\n");
    CProfile profile;
    ASSERT_EQ(profile.RecentFiles().size(), 4u);
    for (const char* path : {"/2", "/3", "/4"}) {
        profile.RemoveRecentFile(path);
    }
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/1"}));
    // The file is read directly because PreviewPages() reports 0 both for a missing key and, as
    // the damaged cases show, for an invalid one.
    QSettings settings(QString::fromStdString(ProfileFile()), QSettings::IniFormat);
    EXPECT_FALSE(settings.contains("Settings/PreviewPages"));
}

// Hand-edited or damaged profiles: every entry that is not a plain absolute
// path is skipped; nothing crashes and no path appears that nobody wrote.
TEST_F(ProfileTest, DamagedEntriesAreSkipped) {
    struct SCase {
        const char* name;
        std::string text;
        std::vector<std::string> recent;
        int pages;
    };
    // "%E9" and "%0A" are QSettings escapes that decode to raw bytes. Raw non-ASCII bytes in the
    // file, typed @Variant or @ByteArray values and comma lists are refused. Of duplicates only
    // the first is kept, and File5 lies beyond the four keys read. The garbage case is built with
    // length 16 to keep its leading NUL.
    const std::vector<SCase> cases = {
        {"plain paths",
         "[Recent%20File%20List]\nFile1=/home/ann\nFile2=/srv/a b\n",
         {"/home/ann", "/srv/a b"},
         0},
        {"escaped bytes", "[Recent%20File%20List]\nFile1=/caf%E9%0A\n", {"/caf\xe9\n"}, 0},
        {"empty and relative", "[Recent%20File%20List]\nFile1=\nFile2=docs/x\nFile3=/ok\n", {"/ok"}, 0},
        {"a list, not a path", "[Recent%20File%20List]\nFile1=/a, /b\nFile2=/c\n", {"/c"}, 0},
        {"a number",
         "[Recent%20File%20List]\nFile1=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nFile2=/c\n",
         {"/c"},
         0},
        {"a byte array", "[Recent%20File%20List]\nFile1=@ByteArray(/a)\nFile2=/c\n", {"/c"}, 0},
        {"a raw byte in a byte array",
         "[Recent%20File%20List]\nFile1=@ByteArray(/caf\xe9x)\nFile2=/c\n",
         {"/c"},
         0},
        {"a NUL inside", "[Recent%20File%20List]\nFile1=/a%00/b\nFile2=/c\n", {"/c"}, 0},
        {"raw bytes that are not UTF-8", "[Recent%20File%20List]\nFile1=/caf\xe9x\nFile2=/c\n", {"/c"}, 0},
        {"raw UTF-8 instead of escapes", "[Recent%20File%20List]\nFile1=/caf\xc3\xa9\nFile2=/c\n", {"/c"}, 0},
        {"broken byte array", "[Recent%20File%20List]\nFile1=@ByteArray(/a\nFile2=/c\n", {"/c"}, 0},
        {"duplicates and a fifth", "[Recent%20File%20List]\nFile1=/a\nFile2=/a\nFile5=/e\n", {"/a"}, 0},
        {"pages not a number", "[Settings]\nPreviewPages=many\n", {}, 0},
        {"pages negative", "[Settings]\nPreviewPages=-3\n", {}, 0},
        {"pages", "[Settings]\nPreviewPages=3\n", {}, 3},
        {"no sections at all", std::string("\x00\x01garbage\n[[[\n=\n", 16), {}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(c.text);
        CProfile profile;
        EXPECT_EQ(profile.RecentFiles(), c.recent);
        EXPECT_EQ(profile.PreviewPages(), c.pages);
    }
}

TEST_F(ProfileTest, RemovingTheProfileLeavesOtherProgramsAlone) {
    CProfile profile;
    profile.AddRecentFile("/a");
    ASSERT_TRUE(profile.Save());

    // Another file beside the profile must keep RemoveProfile from deleting the shared folder.
    m_tree.File(kProfileFolder + "/other.conf");
    EXPECT_TRUE(CProfile::RemoveProfile());
    struct stat status {};
    EXPECT_NE(stat(ProfileFile().c_str(), &status), 0);
    EXPECT_EQ(stat(m_tree.Path(kProfileFolder + "/other.conf").c_str(), &status), 0);
    EXPECT_TRUE(CProfile().RecentFiles().empty());

    // With nothing else left, the organisation's folder goes too.
    ASSERT_EQ(unlink(m_tree.Path(kProfileFolder + "/other.conf").c_str()), 0);
    // Saving an empty profile recreates the file, so the next removal has a file and then an empty
    // folder to delete.
    ASSERT_TRUE(CProfile().Save());
    EXPECT_TRUE(CProfile::RemoveProfile());
    EXPECT_NE(stat(m_tree.Path(kProfileFolder).c_str(), &status), 0);

    // Nothing to remove is no failure.
    EXPECT_TRUE(CProfile::RemoveProfile());
}

} // namespace
