/*
 * Tests ParseCommandLine case by case. Most tests hold a table of argument vectors with the mode,
 * switches, path or error text that parsing each must give, and print a failing case with Joined.
 * The tables cover window and listing runs, --export with its file, --largest with its count and
 * --no-summary. Others cover lines that must be refused, --help and --version winning over the
 * rest, the "--" separator, the usage and version texts and the desktop switches. Each call parses
 * on its own, so the tests share no state and may run in any order.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using EMode = SCommandLine::EMode;

// One row of the mode-and-path table: the arguments given and the mode, json flag and path that
// parsing them must return. std::nullopt for path means no path was taken, which the rows keep
// apart from an empty string.
struct SCommandCase {
    std::vector<std::string> arguments;
    EMode mode;
    bool json;
    std::optional<std::string> path;
};

// Writes the arguments for a failure message, each one quoted, so that an empty argument or one
// holding spaces can be told apart. For example, {"--list", ""} gives "[ '--list' '' ]".
std::string Joined(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (const auto& argument : arguments)
        text += " '" + argument + "'";
    return text + " ]";
}

// Every row is a valid line, so besides mode, json and path each must leave error empty. The rows
// with --json before, between and after the others show that the order of switches and path does
// not change the result.
TEST(CommandLineTest, ArgumentsGiveModeAndPath) {
    const std::vector<SCommandCase> cases = {
        {{}, EMode::Window, false, std::nullopt},
        {{"/x"}, EMode::Window, false, "/x"},
        {{"relative dir"}, EMode::Window, false, "relative dir"},
        {{"--list", "/x"}, EMode::List, false, "/x"},
        {{"/x", "--list"}, EMode::List, false, "/x"},
        {{"--list", "--json", "/x"}, EMode::List, true, "/x"},
        {{"--json", "--list", "/x"}, EMode::List, true, "/x"},
        {{"--list", "/x", "--json"}, EMode::List, true, "/x"},
        // An empty path is the caller's to report, with the other bad paths.
        {{"--list", ""}, EMode::List, false, ""},
        {{"--list", "--", "-dash"}, EMode::List, false, "-dash"},
        {{"--", "--list"}, EMode::Window, false, "--list"},
        {{"--", "-d/sub/"}, EMode::Window, false, "-d/sub/"},
        {{"--help"}, EMode::Help, false, std::nullopt},
        {{"--version"}, EMode::Version, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const SCommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, c.mode) << Joined(c.arguments);
        EXPECT_EQ(line.json, c.json) << Joined(c.arguments);
        EXPECT_EQ(line.path, c.path) << Joined(c.arguments);
        // A valid line must carry no error text, even where mode and path already match.
        EXPECT_EQ(line.error, "") << Joined(c.arguments);
    }
    // --allocated is checked outside the table: it is set only when given, here next to --list.
    EXPECT_TRUE(ParseCommandLine({"--list", "--allocated", "/x"}).allocated);
    EXPECT_FALSE(ParseCommandLine({"--list", "/x"}).allocated);
}

// --export takes the next argument as its FILE, whatever it looks like, then exactly one folder. A
// missing or empty file, a second --export, a second folder, or --list, --json or -p beside it
// gives an Error, while --help still wins.
TEST(CommandLineTest, ExportTakesAFileThenOneFolder) {
    struct SExportCase {
        std::vector<std::string> arguments;
        EMode mode;
        std::string file;
        std::optional<std::string> path;
    };
    const std::vector<SExportCase> cases = {
        {{"--export", "out.json", "/x"}, EMode::Export, "out.json", "/x"},
        {{"/x", "--export", "-"}, EMode::Export, "-", "/x"},
        {{"--export", "--list", "/x"}, EMode::Export, "--list", "/x"}, // FILE is whatever follows
        {{"--export", "o", "--", "-dash"}, EMode::Export, "o", "-dash"},
        {{"--export", "o", ""}, EMode::Export, "o", ""}, // an empty folder is the command's to report
        {{"--export", "o"}, EMode::Error, "", std::nullopt},
        {{"--export"}, EMode::Error, "", std::nullopt},
        {{"--export", "", "/x"}, EMode::Error, "", std::nullopt},
        {{"--export", "o", "/x", "/y"}, EMode::Error, "", std::nullopt},
        {{"--export", "o", "--export", "p", "/x"}, EMode::Error, "", std::nullopt},
        {{"--list", "--export", "o", "/x"}, EMode::Error, "", std::nullopt},
        {{"--export", "o", "--json", "/x"}, EMode::Error, "", std::nullopt},
        {{"--export", "o", "-p", "/x"}, EMode::Error, "", std::nullopt},
        {{"--export", "o", "/x", "--help"}, EMode::Help, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const SCommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, c.mode) << Joined(c.arguments);
        // Export fields are compared only on Export rows, and Error rows only need a reason. The
        // Help row is checked by its mode alone.
        if (c.mode == EMode::Export) {
            EXPECT_EQ(line.exportFile, c.file) << Joined(c.arguments);
            EXPECT_EQ(line.path, c.path) << Joined(c.arguments);
        } else if (c.mode == EMode::Error) {
            EXPECT_NE(line.error, "") << Joined(c.arguments);
        }
    }
}

// A valid count is plain decimal digits and needs --list; 100000 gives kMaxLargest and 100001 is
// refused. A sign, a leading space, trailing text, zero, an empty string, a number too long for an
// integer or a missing count is an error whose text names --largest.
TEST(CommandLineTest, LargestTakesACountFromOneToTheCap) {
    const struct {
        std::vector<std::string> arguments;
        std::size_t largest; // 0: an error
        std::optional<std::string> path;
    } cases[] = {
        {{"--list", "--largest", "5", "/x"}, 5, "/x"},
        {{"--list", "/x", "--largest", "1"}, 1, "/x"},
        {{"--largest", "100000", "--list", "--json", "/x"}, kMaxLargest, "/x"},
        // The count is taken before the path: "7" is no folder here.
        {{"--list", "--largest", "7", "--", "7"}, 7, "7"},
        {{"--list", "--largest", "0", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "100001", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "-3", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "+3", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "3x", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", " 3", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "", "/x"}, 0, std::nullopt},
        {{"--list", "--largest", "99999999999999999999", "/x"}, 0, std::nullopt},
        {{"--list", "/x", "--largest"}, 0, std::nullopt},
        {{"--largest", "5", "/x"}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const SCommandLine line = ParseCommandLine(c.arguments);
        // Failures are recognised by the error naming --largest, so the message must keep that
        // switch's name in it.
        if (c.largest == 0) {
            EXPECT_EQ(line.mode, EMode::Error) << Joined(c.arguments);
            EXPECT_NE(line.error.find("--largest"), std::string::npos)
                << Joined(c.arguments) << ": " << line.error;
        } else {
            EXPECT_EQ(line.mode, EMode::List) << Joined(c.arguments) << ": " << line.error;
            EXPECT_EQ(line.largest, c.largest) << Joined(c.arguments);
            EXPECT_EQ(line.path, c.path) << Joined(c.arguments);
        }
    }
    // Without --largest the field stays 0, a value no parsed count can have.
    EXPECT_EQ(ParseCommandLine({"--list", "/x"}).largest, 0u);
}

// --no-summary moves the text listing's summary line; it goes with the
// listing's other switches, not with the JSON object, the window or an export.
TEST(CommandLineTest, NoSummaryGoesWithTextListingsOnly) {
    const struct {
        std::vector<std::string> arguments;
        bool taken; // false: an error naming the switch
    } cases[] = {
        {{"--list", "--no-summary", "/x"}, true},
        {{"--no-summary", "--list", "/x"}, true},
        {{"--list", "--no-summary", "--allocated", "--largest", "3", "/x"}, true},
        {{"--list", "--no-summary", "--import", "scan"}, true},
        {{"--list", "--no-summary", "--compare", "old", "/x"}, true},
        {{"--no-summary", "/x"}, false},
        {{"--no-summary", "--import", "scan"}, false},
        {{"--list", "--no-summary", "--json", "/x"}, false},
    };
    // A taken switch leaves List mode with noSummary set, in listings read by --import or
    // --compare too. Beside --json, in a window run or in an --import without --list, it is an
    // Error whose text names the switch.
    for (const auto& c : cases) {
        const SCommandLine line = ParseCommandLine(c.arguments);
        if (c.taken) {
            EXPECT_EQ(line.mode, EMode::List) << Joined(c.arguments) << ": " << line.error;
            EXPECT_TRUE(line.noSummary) << Joined(c.arguments);
        } else {
            EXPECT_EQ(line.mode, EMode::Error) << Joined(c.arguments);
            EXPECT_NE(line.error.find("--no-summary"), std::string::npos)
                << Joined(c.arguments) << ": " << line.error;
        }
    }
    // noSummary stays false unless given, and next to --export the switch is refused outright.
    EXPECT_FALSE(ParseCommandLine({"--list", "/x"}).noSummary);
    EXPECT_EQ(ParseCommandLine({"--export", "o", "--no-summary", "/x"}).mode, EMode::Error);
}

// Each line must fail with a non-empty reason. The causes are a listing with no folder, an unknown
// long or short switch, --json or --allocated without --list, or two folders, even with "--"
// between them.
TEST(CommandLineTest, WrongCommandLinesAreErrorsWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--list"},
        {"--list", "--json"},
        {"--list", "--"},
        {"--bogus"},
        {"--bogus", "/x"},
        {"-x"},
        {"--json", "/x"},
        {"--json"},
        {"--allocated", "/x"},
        {"/a", "/b"},
        {"--list", "/a", "/b"},
        {"--list", "/a", "--", "/b"},
    };
    for (const auto& arguments : cases) {
        const SCommandLine line = ParseCommandLine(arguments);
        EXPECT_EQ(line.mode, EMode::Error) << Joined(arguments);
        EXPECT_FALSE(line.error.empty()) << Joined(arguments);
    }
}

// Help and version are asked for whatever else the line holds, mistakes
// included, so that a user who got the line wrong can still read the help.
TEST(CommandLineTest, HelpAndVersionWinOverEverythingElse) {
    // --help and an unknown switch are tried in both orders, so Help must come out whichever one
    // the parser meets first.
    const std::vector<std::pair<std::vector<std::string>, EMode>> cases = {
        {{"--list", "--help"}, EMode::Help},
        {{"--help", "--list"}, EMode::Help},
        {{"/a", "/b", "--help"}, EMode::Help},
        {{"--json", "--help"}, EMode::Help},
        {{"--list", "/x", "--version"}, EMode::Version},
        {{"/a", "/b", "--version"}, EMode::Version},
        {{"--bogus", "--help"}, EMode::Help},
        {{"--help", "--bogus"}, EMode::Help},
        {{"--bogus", "--version"}, EMode::Version},
    };
    for (const auto& [arguments, mode] : cases)
        EXPECT_EQ(ParseCommandLine(arguments).mode, mode) << Joined(arguments);
}

// After "--" a switch is a name like any other.
TEST(CommandLineTest, DoubleDashEndsSwitches) {
    // --help after "--" becomes the folder of a listing, so help's precedence stops at the
    // separator.
    const SCommandLine line = ParseCommandLine({"--list", "--", "--help"});
    EXPECT_EQ(line.mode, EMode::List);
    EXPECT_EQ(line.path, "--help");
}

// The usage text must name each main switch, and the version text must start with the program's
// name and a space. Both must end in a newline, so each prints as whole lines.
TEST(CommandLineTest, UsageAndVersionTexts) {
    const std::string usage = UsageText();
    for (const char* word : {"--list", "--json", "--help", "--version"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    EXPECT_EQ(usage.back(), '\n');
    EXPECT_EQ(VersionText().rfind("tavrin ", 0), 0u);
    EXPECT_EQ(VersionText().back(), '\n');
}

// The desktop switches of the window: names without case except -p and -pt,
// which may be followed by a path and, for -pt, printer, driver and port.
TEST(CommandLineTest, DesktopSwitchesMarkTheWindowRun) {
    struct SSwitchCase {
        std::vector<std::string> arguments;
        bool registerOnly, unregister, embedded, print;
        std::optional<std::string> path;
    };
    // Names match in any case, as -Register, -regserver and -UNREGISTER show, and two switches may
    // combine, as in -Unregserver with -Embedding. -automation counts as embedded and leaves the
    // folder after it as the path.
    const std::vector<SSwitchCase> cases = {
        {{"-Register"}, true, false, false, false, std::nullopt},
        {{"-regserver"}, true, false, false, false, std::nullopt},
        {{"-UNREGISTER"}, false, true, false, false, std::nullopt},
        {{"-Unregserver", "-Embedding"}, false, true, true, false, std::nullopt},
        {{"-automation", "/x"}, false, false, true, false, "/x"},
        {{"-p", "/x"}, false, false, false, true, "/x"},
        {{"-pt", "/x", "printer", "driver", "port"}, false, false, false, true, "/x"},
    };
    for (const auto& c : cases) {
        const SCommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, EMode::Window) << Joined(c.arguments);
        EXPECT_EQ(line.registerOnly, c.registerOnly) << Joined(c.arguments);
        EXPECT_EQ(line.unregister, c.unregister) << Joined(c.arguments);
        EXPECT_EQ(line.embedded, c.embedded) << Joined(c.arguments);
        EXPECT_EQ(line.print, c.print) << Joined(c.arguments);
        EXPECT_EQ(line.path, c.path) << Joined(c.arguments);
    }
    // -pt keeps its first extra argument as the printer, while -p leaves printer as std::nullopt.
    EXPECT_EQ(ParseCommandLine({"-pt", "/x", "printer", "driver", "port"}).printer, "printer");
    EXPECT_EQ(ParseCommandLine({"-p", "/x"}).printer, std::nullopt);
    // -p and -pt keep their case and take exactly their arguments; a desktop
    // switch has no place in a listing.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"-P", "/x"},
                                               {"-PT", "/x"},
                                               {"--list", "/x", "-Register"},
                                               {"-p"},
                                               {"-p", "/x", "/y"},
                                               {"-pt", "/x", "printer"},
                                               {"-pt", "/x", "printer", "driver", "port", "more"}}) {
        // -p needs exactly one folder and -pt exactly a folder and three more. Fewer or more, an
        // upper-case -P or -PT, or a desktop switch inside a listing must give an Error.
        EXPECT_EQ(ParseCommandLine(wrong).mode, EMode::Error) << Joined(wrong);
    }
}

} // namespace
