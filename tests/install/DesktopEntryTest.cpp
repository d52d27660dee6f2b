#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Exec line of the installed desktop entry.
std::string ExecLine() {
    std::ifstream file(TAVRIN_DESKTOP_ENTRY);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    ADD_FAILURE() << "no Exec line in " << TAVRIN_DESKTOP_ENTRY;
    return {};
}

// What a launcher passes to the program for one chosen folder (or none, from
// the menu): the Exec words after the program, %f replaced by the path as one
// argument with its bytes untouched. The entry holds no quoting, so words split
// at spaces as the desktop entry rules split them.
std::vector<std::string> LaunchArguments(const std::optional<std::string>& folder) {
    std::istringstream words(ExecLine());
    std::string program;
    words >> program;
    EXPECT_EQ(program, "tavrin");
    std::vector<std::string> arguments;
    int fieldCodes = 0;
    for (std::string word; words >> word;) {
        EXPECT_EQ(word.find('"'), std::string::npos) << "quoted Exec words are not expected";
        if (word.size() == 2 && word[0] == '%') {
            ++fieldCodes;
            // Only %f is one local path; %u would pass a URI, %F and %U many.
            EXPECT_EQ(word, "%f") << "Exec must take one local path";
            if (folder)
                arguments.push_back(*folder);
        } else {
            arguments.push_back(word);
        }
    }
    EXPECT_EQ(fieldCodes, 1);
    return arguments;
}

TEST(DesktopEntryTest, AFolderFromTheFileManagerOpensTheWindowOnItsExactBytes) {
    const std::vector<std::optional<std::string>> folders = {
        "/home/ann/photos",
        "/tmp/not \xff\xfe utf-8\t\"quoted\" $HOME",
        // Not what a file manager passes, but must still be a path, not a switch.
        "-Unregister",
        "--list",
    };
    for (const std::optional<std::string>& folder : folders) {
        const SCommandLine line = ParseCommandLine(LaunchArguments(folder));
        EXPECT_EQ(line.mode, SCommandLine::EMode::Window) << *folder;
        EXPECT_EQ(line.path, folder) << *folder;
        EXPECT_FALSE(line.unregister || line.registerOnly || line.print || line.embedded) << *folder;
    }
}

TEST(DesktopEntryTest, FromTheMenuWithoutAFolderItAsksForOne) {
    const SCommandLine line = ParseCommandLine(LaunchArguments(std::nullopt));
    EXPECT_EQ(line.mode, SCommandLine::EMode::Window);
    EXPECT_EQ(line.path, std::nullopt);
}

} // namespace
