#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Switches begin with '-'; "--" ends them.
struct SCommandLine {
    enum class EMode { Window, List, Export, Help, Version, Error };
    EMode mode = EMode::Window;
    bool json = false;               // --list --json
    bool allocated = false;          // --list --allocated: blocks allocated, hard links shared
    std::size_t largest = 0;         // --list --largest N: the N largest files below (0: the listing)
    bool noSummary = false;          // --list --no-summary: the summary line on standard error
    std::optional<std::string> path; // the folder to open, list or export
    std::string exportFile;          // --export FILE: where the export goes ("-": standard output)
    std::string importFile;          // --import FILE: show a scan read from FILE ("-": standard input)
    std::string compareFile;         // --compare OLD: show PATH's changes since the scan in OLD
    std::string error;               // for EMode::Error: what is wrong

    // The desktop switches of the window mode. Their names are compared
    // without case, except -p and -pt.
    bool registerOnly = false; // -Register, -Regserver: nothing to register; end
    bool unregister = false;   // -Unregister, -Unregserver: remove the profile; end
    bool embedded = false;     // -Embedding, -Automation: no message after -Unregister
    bool print = false;        // -p, -pt: print the path and end
    // -pt: the printer to print on (-p: the default printer). The driver and
    // port that follow it name nothing on this system and are ignored.
    std::optional<std::string> printer;
};

// The most files --largest may ask for: enough for any screen or report,
// few enough that the answer stays small beside the walk.
inline constexpr std::size_t kMaxLargest = 100000;

// Reads the arguments after the program name. --help and --version win over
// everything else; --list takes exactly one path and no desktop switch;
// --export takes FILE as its next argument, then exactly one path, and no
// other switch. --import takes FILE as its next argument and no path, and
// goes with the window or --list (and its --json, --allocated, --largest);
// --compare takes OLD as its next argument and exactly one path, and goes
// with the window or --list (and its --json, --allocated). -p
// takes exactly one path; --largest takes a count from 1 to kMaxLargest
// (decimal digits only) as the next argument and goes with --list;
// --no-summary goes with --list but not with --json; -pt a path, then
// printer, driver and port.
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();

// The text --version prints.
std::string VersionText();
