#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for. Switches begin with '-'; "--" ends them.
struct SCommandLine {
    enum class EMode { Window, List, Help, Version, Error };
    EMode mode = EMode::Window;
    bool json = false;                // --list --json
    std::optional<std::string> path;  // the folder to open or list
    std::string error;                // for EMode::Error: what is wrong
};

// Reads the arguments after the program name. --help and --version win over
// everything else; --list takes exactly one path.
SCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string UsageText();

// The text --version prints.
std::string VersionText();
