/*
 * Tests for CDesktopLauncher, built with two recording seams: one in place of starting a process,
 * one in place of asking the file manager to show an item. Byte-exact file URLs are checked first.
 * Then Open, which starts xdg-open with the path as its only argument, and ShowInFileManager,
 * which tries the file manager and falls back to opening the parent folder.
 */
#include "shell/DesktopLauncher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// What a launcher was made to do, through its two seams.
struct SCalls {
    std::vector<std::vector<std::string>> started; // executable, then its arguments
    std::vector<QByteArray> showItems;
    // Returned by the start seam; a nonzero errno becomes the reason in the error text, as ENOENT
    // gives "No such file or directory".
    int startError = 0;
    // Returned by the show seam; false makes the launcher open the parent folder with xdg-open
    // instead.
    bool fileManagerAnswers = true;
};

// Both seams capture calls by reference, so calls must outlive the launcher they feed.
CDesktopLauncher MakeLauncher(SCalls& calls, std::string xdgOpen = "/usr/bin/xdg-open") {
    return CDesktopLauncher(
        [&calls](const std::string& executable, const std::vector<std::string>& arguments) {
            std::vector<std::string> call{executable};
            call.insert(call.end(), arguments.begin(), arguments.end());
            calls.started.push_back(call);
            return calls.startError;
        },
        [&calls](const QByteArray& url) {
            calls.showItems.push_back(url);
            return calls.fileManagerAnswers;
        },
        std::move(xdgOpen));
}

TEST(DesktopLauncherTest, FileUrlsKeepEveryByte) {
    const struct {
        std::string path;
        QByteArray url;
    } cases[] = {
        {"/home/ann/a.txt", "file:///home/ann/a.txt"},       {"/", "file:///"},
        {"/sp ace/%25/#?", "file:///sp%20ace/%2525/%23%3F"}, {"/t\tn\nx\xFF", "file:///t%09n%0Ax%FF"},
        {"/\xC3\xA9t\xC3\xA9", "file:///%C3%A9t%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
}

TEST(DesktopLauncherTest, OpenStartsXdgOpenWithThePathAlone) {
    SCalls calls;
    CDesktopLauncher launcher = MakeLauncher(calls);
    // A name that looks like a switch is still the end of an absolute path.
    EXPECT_EQ(launcher.Open("/d/--help"), "");
    EXPECT_EQ(calls.started, (std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", "/d/--help"}}));

    calls.startError = ENOENT;
    // The newline in the path is written as "\n" in the message.
    EXPECT_EQ(launcher.Open("/d/f\n"),
              "Cannot open /d/f\\n: xdg-open could not be started: No such file or directory.");
    EXPECT_EQ(launcher.Open("relative"), "Cannot open relative: not an absolute path.");
    // A relative path is refused before any start, so the count stays at two.
    EXPECT_EQ(calls.started.size(), 2u);

    SCalls none;
    CDesktopLauncher without = MakeLauncher(none, "");
    EXPECT_EQ(without.Open("/d/f"), "Cannot open /d/f: xdg-open was not found. Install xdg-utils to open "
                                    "entries with their application.");
    EXPECT_TRUE(none.started.empty());
}

TEST(DesktopLauncherTest, ShowAsksTheFileManagerThenFallsBackToTheFolder) {
    SCalls calls;
    CDesktopLauncher launcher = MakeLauncher(calls);
    EXPECT_EQ(launcher.ShowInFileManager("/d/e/f\xFF"), "");
    EXPECT_EQ(calls.showItems, (std::vector<QByteArray>{"file:///d/e/f%FF"}));
    EXPECT_TRUE(calls.started.empty());

    // No file manager on the bus: the folder opens with xdg-open instead.
    calls.fileManagerAnswers = false;
    EXPECT_EQ(launcher.ShowInFileManager("/d/e/f"), "");
    EXPECT_EQ(launcher.ShowInFileManager("/top"), "");
    // The parent of the top-level "/top" is "/".
    EXPECT_EQ(calls.started, (std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", "/d/e"},
                                                                    {"/usr/bin/xdg-open", "/"}}));

    calls.startError = EACCES;
    EXPECT_EQ(launcher.ShowInFileManager("/d/e/f"),
              "Cannot open /d/e/f: xdg-open could not be started: Permission denied.");
}

} // namespace
