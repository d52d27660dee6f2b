/*
 * Turns the program's arguments into an SCommandLine, and holds the usage and version text.
 * ParseCommandLine reads the arguments in two passes. The first looks only for --help, -h or
 * --version before any "--". The second reads switches, their values and paths, then checks the
 * switches that need or exclude one another in a fixed order. The first broken rule sets mode
 * Error with its message and returns, so fields set before it may stay set.
 */
#include "app/CommandLine.h"

#include "resources/Version.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Equal only at equal length, byte for byte under std::tolower. Bytes pass through unsigned char,
// so one above 127 never reaches tolower negative.
bool SameWithoutCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Sets the flag of a desktop switch ("-Register", ...) and returns true, or
// returns false for any other argument.
bool TakeDesktopSwitch(const std::string& argument, SCommandLine& line, bool& printTo) {
    // substr(1) drops only the first '-'. "--Register" becomes "-Register", matches nothing and is
    // reported as unknown; a lone "-" gives an empty name and is unknown too.
    const std::string_view name = std::string_view(argument).substr(1);
    if (name == "p" || name == "pt") {
        line.print = true;
        // printTo, once set, stays set: "-pt ... -p" still prints to a named printer.
        printTo = printTo || name == "pt";
        return true;
    }
    // Unlike -p and -pt, these match in any ASCII case: "-register" and "-REGSERVER" count.
    if (SameWithoutCase(name, "Register") || SameWithoutCase(name, "Regserver")) {
        line.registerOnly = true;
        return true;
    }
    if (SameWithoutCase(name, "Unregister") || SameWithoutCase(name, "Unregserver")) {
        line.unregister = true;
        return true;
    }
    if (SameWithoutCase(name, "Embedding") || SameWithoutCase(name, "Automation")) {
        line.embedded = true;
        return true;
    }
    return false;
}

// A count of files: decimal digits only (no sign, no space, no "0x"),
// from 1 to kMaxLargest.
std::optional<std::size_t> ParseCount(const std::string& text) {
    // At most 7 digits keeps count below 10,000,000, so the loop cannot overflow before the check
    // against kMaxLargest. For example, "0100" gives 100, while "+5", " 5" and "" fail.
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    std::size_t count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    // Zero is refused rather than read as no limit.
    if (count == 0 || count > kMaxLargest)
        return std::nullopt;
    return count;
}

} // namespace

SCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    SCommandLine line;
    // --help and --version answer whatever else the line holds, a wrong
    // switch before them included.
    for (const std::string& argument : arguments) {
        // Anything after "--" is a path, even one spelled --help.
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            line.mode = SCommandLine::EMode::Help;
            return line;
        }
        if (argument == "--version") {
            line.mode = SCommandLine::EMode::Version;
            return line;
        }
    }
    bool list = false;
    bool exporting = false;
    bool otherSwitch = false; // one that goes with --list or the window only
    bool switchesEnded = false;
    bool desktopSwitch = false;
    bool printTo = false;
    bool largest = false;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Everything after "--" is a path, as is an empty argument or one not starting with '-'.
        if (switchesEnded || argument.empty() || argument.front() != '-') {
            paths.push_back(argument);
        } else if (argument == "--") {
            switchesEnded = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--export") {
            // The value is whatever the next argument is: "--export --list x" takes "--list" as
            // the file and "x" as the path. Only an empty next argument, or none at all, is
            // refused.
            if (exporting || i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                line.mode = SCommandLine::EMode::Error;
                line.error = exporting ? "--export given twice" : "--export needs a file and a folder";
                return line;
            }
            exporting = true;
            // ++i consumes the value, so the loop does not read it again as a path or a switch.
            line.exportFile = arguments[++i];
        } else if (argument == "--import" || argument == "--compare") {
            const bool importing = argument == "--import";
            // file refers into line, so a non-empty file means the switch was given before. An
            // empty value is refused, which keeps that test sound.
            std::string& file = importing ? line.importFile : line.compareFile;
            if (!file.empty() || i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                line.mode = SCommandLine::EMode::Error;
                line.error = !file.empty() ? argument + " given twice"
                             : importing   ? "--import needs a scan file"
                                           : "--compare needs a scan file and a folder";
                return line;
            }
            file = arguments[++i];
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--allocated") {
            line.allocated = true;
        } else if (argument == "--no-summary") {
            line.noSummary = true;
        } else if (argument == "--largest") {
            // An empty next argument is taken here and refused by ParseCount, and the message then
            // quotes it as ''.
            if (i + 1 >= arguments.size()) {
                line.mode = SCommandLine::EMode::Error;
                line.error = "--largest needs a number of files";
                return line;
            }
            const std::optional<std::size_t> count = ParseCount(arguments[++i]);
            if (!count) {
                line.mode = SCommandLine::EMode::Error;
                line.error = "--largest takes a number from 1 to " + std::to_string(kMaxLargest) + ", not '" +
                             arguments[i] + "'";
                return line;
            }
            largest = true;
            line.largest = *count;
        } else if (TakeDesktopSwitch(argument, line, printTo)) {
            desktopSwitch = true;
            otherSwitch = true;
        } else {
            line.mode = SCommandLine::EMode::Error;
            line.error = "unknown option '" + argument + "'";
            return line;
        }
    }
    // --export stands alone: no other switch, --import and --compare included, and exactly one
    // path after its file.
    if (exporting) {
        if (list || line.json || line.allocated || largest || line.noSummary || otherSwitch ||
            !line.importFile.empty() || !line.compareFile.empty()) {
            line.mode = SCommandLine::EMode::Error;
            line.error = "--export takes no other switch";
            return line;
        }
        if (paths.size() != 1) {
            line.mode = SCommandLine::EMode::Error;
            line.error = paths.empty() ? "--export needs a file and a folder" : "more than one path given";
            return line;
        }
        line.path = paths.front();
        line.mode = SCommandLine::EMode::Export;
        return line;
    }
    // --import finds its folder in the scan file, so it takes no path. --compare takes exactly one
    // path, so line.path is set below for it.
    if (!line.importFile.empty() || !line.compareFile.empty()) {
        const bool importing = !line.importFile.empty();
        const char* name = importing ? "--import" : "--compare";
        if (importing && !line.compareFile.empty()) {
            line.mode = SCommandLine::EMode::Error;
            line.error = "--import and --compare do not go together";
            return line;
        }
        if (desktopSwitch) {
            line.mode = SCommandLine::EMode::Error;
            line.error = std::string(name) + " takes no desktop switch";
            return line;
        }
        if (largest && !importing) {
            line.mode = SCommandLine::EMode::Error;
            line.error = "--largest does not go with --compare";
            return line;
        }
        if (importing && !paths.empty()) {
            line.mode = SCommandLine::EMode::Error;
            line.error = "--import takes no folder: the scan file names it";
            return line;
        }
        if (!importing && paths.size() != 1) {
            line.mode = SCommandLine::EMode::Error;
            line.error =
                paths.empty() ? "--compare needs a scan file and a folder" : "more than one path given";
            return line;
        }
    }
    // Each switch that shapes a listing needs --list. These are checked after the --import and
    // --compare rules, so an error of those is the one reported first.
    if (line.json && !list) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--json goes with --list";
        return line;
    }
    if (line.allocated && !list) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--allocated goes with --list";
        return line;
    }
    if (largest && !list) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--largest goes with --list";
        return line;
    }
    if (line.noSummary && !list) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--no-summary goes with --list";
        return line;
    }
    // The object holds its summary as one of its fields: there is no line
    // to move out of the way.
    if (line.noSummary && line.json) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--no-summary does not go with --json";
        return line;
    }
    // --list takes -p, -pt and the registration switches as errors.
    if (list && desktopSwitch) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "--list takes no desktop switch";
        return line;
    }
    // Printing to a named printer gives printer, driver and port after the path.
    if (line.print) {
        // -p takes only the folder; -pt takes folder, printer, driver and port. Only the printer
        // is kept: "-pt /home P D X" gives path "/home" and printer "P", with D and X counted and
        // dropped.
        const std::size_t expected = printTo ? 4 : 1;
        if (paths.size() != expected) {
            line.mode = SCommandLine::EMode::Error;
            line.error =
                printTo ? "-pt needs a folder, a printer, a driver and a port" : "-p needs one folder";
            return line;
        }
        if (printTo)
            line.printer = paths[1];
    }
    // Only printing may give more than one path, and the first path is always the folder.
    if (paths.size() > 1 && !line.print) {
        line.mode = SCommandLine::EMode::Error;
        line.error = "more than one path given";
        return line;
    }
    // With no path, line.path is left as it was, and --list below treats that as no folder.
    if (!paths.empty())
        line.path = paths.front();
    if (list) {
        // An --import line may list without a path, because the scan file names its folder.
        if (!line.path && line.importFile.empty()) {
            line.mode = SCommandLine::EMode::Error;
            line.error = "--list needs a folder";
            return line;
        }
        // Without --list, a line that passed every check keeps the mode SCommandLine starts with.
        line.mode = SCommandLine::EMode::List;
    }
    return line;
}

// One string with '\n' line ends, meant to be written out as it is.
std::string UsageText() {
    return "Usage: tavrin [PATH]\n"
           "       tavrin --list [--json | --no-summary] [--allocated] [--largest N] PATH\n"
           "       tavrin --export FILE PATH\n"
           "       tavrin [--list [--json | --no-summary] [--allocated] [--largest N]]\n"
           "              --import FILE\n"
           "       tavrin [--list [--json | --no-summary] [--allocated]] --compare OLD PATH\n"
           "       tavrin -p PATH | -pt PATH PRINTER DRIVER PORT\n"
           "\n"
           "Shows how much room each entry of a folder takes on disk, largest first:\n"
           "its length plus one cluster, a folder with everything beneath it.\n"
           "\n"
           "  --list PATH   list the folder on standard output, without a window:\n"
           "                one line per entry, Name<TAB>Attr<TAB>Size<TAB>Modified,\n"
           "                then the summary line\n"
           "  --json        with --list, write one JSON object instead; each row's\n"
           "                \"mtime\" is its time in ISO 8601 UTC (2026-12-17T22:41:18Z),\n"
           "                null when it has none or it lies outside the years 0-9999\n"
           "  --no-summary  with --list, write the summary line on standard error, so\n"
           "                that standard output holds only rows (for sort, cut, wc)\n"
           "  --allocated   with --list, sizes are the blocks the filesystem gives\n"
           "                each entry, a file of n links 1/n under each name\n"
           "  --largest N   with --list, the N largest files at any depth below PATH\n"
           "                instead, largest first: Size<TAB>Path, the path relative\n"
           "                to PATH (N from 1 to 100000; links and folders are not files)\n"
           "  --export FILE PATH\n"
           "                walk the folder and write it to FILE (- for standard\n"
           "                output) in ncdu's JSON export format\n"
           "  --import FILE show (or with --list, list) the scan in FILE (- for\n"
           "                standard input): an export of tavrin, ncdu or gdu,\n"
           "                plain, gzip or zstd\n"
           "  --compare OLD PATH\n"
           "                show (or list) PATH, walked now or a second scan file,\n"
           "                with each entry's change since the scan in OLD\n"
           "  -p PATH       print the listing of the folder on the default printer,\n"
           "                without a window, and exit\n"
           "  -pt PATH PRINTER DRIVER PORT\n"
           "                the same on the printer named PRINTER (DRIVER and PORT\n"
           "                are ignored)\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "A link named as PATH is followed; links below it are not (a link counts\n"
           "as an entry of its own). A folder below on which another filesystem is\n"
           "mounted counts 0 and is not walked. Modified is empty when the entry's\n"
           "status could not be read.\n"
           "\n"
           "In names, backslash, tab and newline are written \\\\, \\t and \\n, and any\n"
           "other control byte, byte that is not UTF-8, or character that breaks\n"
           "lines or reverses text (U+0080-U+009F, U+2028-U+202E, U+2066-U+2069,\n"
           "U+200E, U+200F, U+061C) as \\xHH for each of its bytes.\n"
           "\n"
           "--export walks as --list does and writes ncdu's format 1.2 with the\n"
           "extended fields (uid, gid, mode, mtime) and a folder's own length\n"
           "wherever the entry's status was read. Names are JSON strings: quote,\n"
           "backslash and control bytes are escaped, every other byte is written as\n"
           "it is, also bytes that are not UTF-8, so that ncdu reads back the very\n"
           "name. A mount point below is written as excluded \"otherfs\" and not\n"
           "walked. FILE must be a regular file, is never written through a link,\n"
           "and is replaced only once the export is whole: a failed or stopped\n"
           "export leaves it as it was.\n"
           "\n"
           "With --compare, --list adds a fifth column, Change: the entry's size now\n"
           "less its size in OLD (+1.2M, -300k, = for none), or new when OLD has no\n"
           "such entry; \"was file\" (folder, link) follows when it was another kind.\n"
           "Entries are matched by their path below each scan's root, names byte for\n"
           "byte, so an entry renamed since is gone and new. The entries only OLD has\n"
           "follow the rows as Name<TAB>Attr<TAB>0<TAB><TAB>gone -12k, and the summary\n"
           "line ends with \" / changed +1.2M since\" the date of OLD. PATH may be a\n"
           "second scan file, compared as the newer one.\n"
           "\n"
           "Without --list, --compare shows PATH in the window with a Change column\n"
           "after Size and the change since OLD on the status bar; View, Gone Since\n"
           "Scan lists the entries only OLD has. Folders below PATH are compared too;\n"
           "opening another folder ends the comparison. An OLD that cannot be read\n"
           "is said, and PATH is shown alone.\n"
           "\n"
           "While it walks, --list shows \"N entries counted\" on standard error when\n"
           "that is a terminal, and erases it before the listing. When entries below\n"
           "could not be read in full (folders not read to their end, entries whose\n"
           "status could not be read), one line on standard error says how many;\n"
           "what they hold is not counted.\n"
           "\n"
           "Exit status: 0 when listed; 1 when the folder could not be listed, the\n"
           "walk could not go on, a scan file could not be read, the current folder\n"
           "could not be named for a relative PATH, or the listing could not be\n"
           "written; 2 for a wrong command line or an empty PATH. A --list that\n"
           "fails writes nothing on standard output, only the reason on standard\n"
           "error. --export ends with 1 when the folder\n"
           "could not be opened or FILE could not be written. -p and -pt end with\n"
           "1 when there is no such printer (or none at all) or the printing failed.\n";
}

// The program's name, the version from kTavrinVersion and a newline.
std::string VersionText() {
    return std::string("tavrin ") + kTavrinVersion + "\n";
}
