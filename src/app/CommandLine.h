#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Switches begin with '-'; "--" ends them.
struct SCommandLine {
    enum class EMode { Window, List, Help, Version, Error };
    EMode mode = EMode::Window;
    bool json = false;               // --list --json
    bool allocated = false;          // --list --allocated: blocks allocated, hard links once
    std::optional<std::string> path; // the folder to open or list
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

// Reads the arguments after the program name. --help and --version win over
// everything else; --list takes exactly one path and no desktop switch. -p
// takes exactly one path; -pt a path, then printer, driver and port.
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();

// The text --version prints.
std::string VersionText();
