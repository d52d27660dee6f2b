#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Switches begin with '-'; "--" ends them.
struct SCommandLine {
    enum class EMode { Window, List, Help, Version, Error };
    EMode mode = EMode::Window;
    bool json = false;               // --list --json
    std::optional<std::string> path; // the folder to open or list
    std::string error;               // for EMode::Error: what is wrong

    // The desktop switches of the window mode. Their names are compared
    // without case, except -p and -pt.
    bool registerOnly = false; // -Register, -Regserver: nothing to register; end
    bool unregister = false;   // -Unregister, -Unregserver: remove the profile; end
    bool embedded = false;     // -Embedding, -Automation: no message after -Unregister
    bool print = false;        // -p, -pt: print the path and end
};

// Reads the arguments after the program name. --help and --version win over
// everything else; --list takes exactly one path and no desktop switch. After
// -pt, the printer, driver and port may follow the path.
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();

// The text --version prints.
std::string VersionText();
