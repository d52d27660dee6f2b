#include "shell/Profile.h"
#include "TempTree.h"

#include <QSettings>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kProfileFolder = "Local AppWizard-Generated Applications";

// Each test gets an empty configuration folder of its own.
class ProfileTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_strOldConfig = old;
        ::setenv("XDG_CONFIG_HOME", m_tree.Root().c_str(), 1);
    }
    void TearDown() override { ::setenv("XDG_CONFIG_HOME", m_strOldConfig.c_str(), 1); }

    std::string ProfileFile() const { return m_tree.Path(kProfileFolder + "/tavrin.conf"); }

    void WriteProfile(const std::string& text) {
        mkdir(m_tree.Path(kProfileFolder).c_str(), 0700);
        std::ofstream(ProfileFile(), std::ios::binary) << text;
    }

    CTempTree m_tree;
    std::string m_strOldConfig;
};

TEST_F(ProfileTest, RecentPathsSurviveARestartByteForByte) {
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
    EXPECT_EQ(again.RecentFiles(), (std::vector<std::string>{notUtf8, withSpecials}));
    EXPECT_EQ(again.PreviewPages(), 2);
}

TEST_F(ProfileTest, ListKeepsFourMostRecentFirstWithoutDuplicates) {
    CProfile profile;
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) {
        profile.AddRecentFile(path);
    }
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/e", "/d", "/c", "/b"}));

    profile.AddRecentFile("/c"); // moves to the top
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/c", "/e", "/d", "/b"}));

    profile.AddRecentFile("/C"); // paths compare exactly
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/C", "/c", "/e", "/d"}));

    profile.AddRecentFile("");         // nothing to reopen
    profile.AddRecentFile("relative"); // would open whatever the current folder holds
    profile.AddRecentFile(std::string("/x\0y", 4));
    EXPECT_EQ(profile.RecentFiles(), (std::vector<std::string>{"/C", "/c", "/e", "/d"}));

    profile.RemoveRecentFile("/e");
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/C", "/c", "/d"}));
}

// A scan file's entry keeps its kind through a save and a read, stored as
// its path after "scan:"; adding a path again takes the kind given; a
// "scan:" that names no absolute path is skipped like any damaged entry.
TEST_F(ProfileTest, ScanEntriesKeepTheirKind) {
    const std::string scan = "/srv/scans/caf\xe9 scan.json";
    {
        CProfile profile;
        profile.AddRecentFile("/home");
        profile.AddRecentFile(scan, true);
        ASSERT_TRUE(profile.Save());
    }
    const std::vector<SRecentFile> both{{scan, true}, {"/home", false}};
    EXPECT_EQ(CProfile().RecentEntries(), both);
    QSettings settings(QString::fromStdString(ProfileFile()), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "scan:/srv/scans/caf%E9%20scan.json");
    EXPECT_EQ(settings.value("Recent File List/File2").toString(), "/home");

    CProfile profile;
    profile.AddRecentFile("/home", true);
    EXPECT_EQ(profile.RecentEntries(), (std::vector<SRecentFile>{{"/home", true}, {scan, true}}));

    WriteProfile("[Recent%20File%20List]\nFile1=scan:relative\nFile2=scan:\nFile3=scan:/a\nFile4=/a\n");
    EXPECT_EQ(CProfile().RecentEntries(), (std::vector<SRecentFile>{{"/a", true}}));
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

    m_tree.File(kProfileFolder + "/other.conf");
    EXPECT_TRUE(CProfile::RemoveProfile());
    struct stat status {};
    EXPECT_NE(stat(ProfileFile().c_str(), &status), 0);
    EXPECT_EQ(stat(m_tree.Path(kProfileFolder + "/other.conf").c_str(), &status), 0);
    EXPECT_TRUE(CProfile().RecentFiles().empty());

    // With nothing else left, the organisation's folder goes too.
    ASSERT_EQ(unlink(m_tree.Path(kProfileFolder + "/other.conf").c_str()), 0);
    ASSERT_TRUE(CProfile().Save());
    EXPECT_TRUE(CProfile::RemoveProfile());
    EXPECT_NE(stat(m_tree.Path(kProfileFolder).c_str(), &status), 0);

    // Nothing to remove is no failure.
    EXPECT_TRUE(CProfile::RemoveProfile());
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A save rewrites only the recent list's File1..File4 lines (and a page
// count it has): other groups, other keys of the list's group, comments,
// bytes that are not UTF-8 and the order of it all stay as they were. What
// it writes, QSettings reads.
TEST_F(ProfileTest, SavingKeepsEveryByteItDidNotWrite) {
    const std::string before = "; written by hand\n"
                               "[Other]\nname=caf\xe9 \xff\nlist=a, b\n"
                               "\n[Recent%20File%20List]\nFile1=/old\nFile9=/kept\nFile2=/older\n"
                               "[Settings]\nPreviewPages=2\nZoom=3\r\n";
    WriteProfile(before);
    CProfile profile;
    profile.AddRecentFile("/new path");
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ReadAll(ProfileFile()),
              "; written by hand\n"
              "[Other]\nname=caf\xe9 \xff\nlist=a, b\n"
              "\n[Recent%20File%20List]\nFile1=/new%20path\nFile2=/old\nFile3=/older\n"
              "File9=/kept\n"
              "[Settings]\nPreviewPages=2\nZoom=3\r\n");

    QSettings settings(QString::fromStdString(ProfileFile()), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Recent File List/File1").toString(), "/new%20path");
    EXPECT_EQ(settings.value("Recent File List/File3").toString(), "/older");
    EXPECT_EQ(settings.value("Settings/PreviewPages").toInt(), 2);

    // A profile without the groups gets them added at its end.
    WriteProfile("[Other]\nx=1");
    CProfile fresh;
    fresh.AddRecentFile("/a");
    fresh.SetPreviewPages(4);
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(ReadAll(ProfileFile()),
              "[Other]\nx=1\n\n[Recent%20File%20List]\nFile1=/a\n\n[Settings]\nPreviewPages=4\n");
}

// Whether the treemap is shown: written as QSettings writes a bool, in its
// place among the other settings, read back; anything else reads as not
// shown, and a window that never chose leaves the line as it was.
TEST_F(ProfileTest, TheTreemapChoiceIsKeptAmongTheOtherSettings) {
    WriteProfile("[Settings]\nZoom=3\nTreemap=false\nPreviewPages=2\n");
    CProfile profile;
    EXPECT_FALSE(profile.TreemapShown());
    profile.SetTreemapShown(true);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ReadAll(ProfileFile()), "[Settings]\nPreviewPages=2\nTreemap=true\nZoom=3\n");
    EXPECT_TRUE(CProfile().TreemapShown());
    QSettings settings(QString::fromStdString(ProfileFile()), QSettings::IniFormat);
    EXPECT_TRUE(settings.value("Settings/Treemap").toBool());

    CProfile other;
    other.AddRecentFile("/a");
    ASSERT_TRUE(other.Save());
    EXPECT_THAT(ReadAll(ProfileFile()), testing::HasSubstr("Treemap=true\n"));

    for (const char* value : {"yes", "1", "", "true false"}) {
        WriteProfile(std::string("[Settings]\nTreemap=") + value + "\n");
        EXPECT_FALSE(CProfile().TreemapShown()) << value;
    }
}

// The window's layout: each value this window set is written in its place
// among the other settings, as QSettings reads it; the values it did not
// set stay as they stood, and one that is no number reads as not stored.
TEST_F(ProfileTest, TheLayoutIsKeptAmongTheOtherSettings) {
    WriteProfile("[Settings]\nZoom=3\nWindowWidth=800\nWindowHeight=tall\nColumnWidths=1 2\n");
    CProfile profile;
    EXPECT_EQ(profile.Layout().width, std::optional<int>(800));
    EXPECT_EQ(profile.Layout().height, std::nullopt);
    EXPECT_EQ(profile.Layout().columnWidths, (std::vector<int>{1, 2}));

    SFrameLayout measure;
    measure.allocatedSizes = true;
    profile.SetLayout(measure);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(
        ReadAll(ProfileFile()),
        "[Settings]\nAllocatedSizes=true\nZoom=3\nWindowWidth=800\nWindowHeight=tall\nColumnWidths=1 2\n");

    SFrameLayout layout;
    layout.treePaneShown = false;
    layout.treePaneWidth = 250;
    layout.treemapHeight = 120;
    layout.x = -40;
    layout.y = 30;
    layout.width = 1024;
    layout.height = 700;
    layout.columnWidths = {280, 32, 128};
    profile.SetLayout(layout);
    ASSERT_TRUE(profile.Save());
    const CProfile again;
    EXPECT_EQ(again.Layout().allocatedSizes, std::optional<bool>(true));
    EXPECT_EQ(again.Layout().treePaneShown, std::optional<bool>(false));
    EXPECT_EQ(again.Layout().treePaneWidth, std::optional<int>(250));
    EXPECT_EQ(again.Layout().treemapHeight, std::optional<int>(120));
    EXPECT_EQ(again.Layout().x, std::optional<int>(-40));
    EXPECT_EQ(again.Layout().height, std::optional<int>(700));
    EXPECT_EQ(again.Layout().columnWidths, (std::vector<int>{280, 32, 128}));

    QSettings settings(QString::fromStdString(ProfileFile()), QSettings::IniFormat);
    EXPECT_TRUE(settings.value("Settings/AllocatedSizes").toBool());
    EXPECT_EQ(settings.value("Settings/WindowX").toInt(), -40);
    EXPECT_EQ(settings.value("Settings/ColumnWidths").toString(), "280 32 128");
    EXPECT_EQ(settings.value("Settings/Zoom").toInt(), 3);

    for (const char* widths : {"1,2", "1 x", "99999999999", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"}) {
        WriteProfile(std::string("[Settings]\nColumnWidths=") + widths + "\n");
        EXPECT_TRUE(CProfile().Layout().columnWidths.empty()) << widths;
    }
}

// Two windows that each add a path keep both: a save applies its window's
// changes to the list as the file holds it now.
TEST_F(ProfileTest, TwoWindowsLoseNoUpdate) {
    CProfile first;
    CProfile second;
    first.AddRecentFile("/first");
    ASSERT_TRUE(first.Save());
    second.AddRecentFile("/second");
    second.RemoveRecentFile("/gone");
    ASSERT_TRUE(second.Save());
    EXPECT_EQ(second.RecentFiles(), (std::vector<std::string>{"/second", "/first"}));
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/second", "/first"}));

    first.RemoveRecentFile("/first");
    ASSERT_TRUE(first.Save());
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/second"}));
}

// While another window holds the lock, a save waits for it.
TEST_F(ProfileTest, ASaveWaitsForTheLock) {
    ASSERT_TRUE(CProfile().Save());
    const int lock = ::open((ProfileFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        CProfile profile;
        profile.AddRecentFile("/waited");
        EXPECT_TRUE(profile.Save());
        saved = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(saved.load());
    ::close(lock);
    saver.join();
    EXPECT_EQ(CProfile().RecentFiles(), (std::vector<std::string>{"/waited"}));
}

// What is not a profile is neither waited on nor read nor replaced: the
// program goes on without it and says so on standard error.
TEST_F(ProfileTest, WhatIsNotAProfileIsLeftAlone) {
    enum class EKind { Fifo, Link, Large, Folder };
    for (const EKind kind : {EKind::Fifo, EKind::Link, EKind::Large, EKind::Folder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        mkdir(m_tree.Path(kProfileFolder).c_str(), 0700);
        const std::string hidden = m_tree.Path("elsewhere.conf");
        std::ofstream(hidden) << "[Recent%20File%20List]\nFile1=/linked\n";
        const std::string large = "[Recent%20File%20List]\nFile1=/large\n" + std::string(100 * 1024, ';');
        switch (kind) {
        case EKind::Fifo:
            ASSERT_EQ(::mkfifo(ProfileFile().c_str(), 0600), 0);
            break;
        case EKind::Link:
            ASSERT_EQ(::symlink(hidden.c_str(), ProfileFile().c_str()), 0);
            break;
        case EKind::Large:
            WriteProfile(large);
            break;
        case EKind::Folder:
            ASSERT_EQ(mkdir(ProfileFile().c_str(), 0700), 0);
            break;
        }
        ::testing::internal::CaptureStderr();
        CProfile profile;
        EXPECT_TRUE(profile.RecentFiles().empty());
        profile.AddRecentFile("/new");
        EXPECT_FALSE(profile.Save());
        EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                    ::testing::StartsWith("tavrin: the profile " + ProfileFile() + " is not used: "));
        struct stat status {};
        ASSERT_EQ(::lstat(ProfileFile().c_str(), &status), 0);
        EXPECT_EQ(ReadAll(hidden), "[Recent%20File%20List]\nFile1=/linked\n");
        if (kind == EKind::Large) {
            EXPECT_EQ(ReadAll(ProfileFile()), large);
        }
        if (kind == EKind::Folder)
            ASSERT_EQ(::rmdir(ProfileFile().c_str()), 0);
        else
            EXPECT_TRUE(CProfile::RemoveProfile());
    }
}

} // namespace
