#pragma once

// What the document needs from the system to open a folder in a new window:
// the current folder, whether a path names a folder, and starting a new
// instance of this program. The document's layer owns the interface, the
// platform implements it, so that the document makes no system call itself
// and the tests can stand in for all of it.

#include <optional>
#include <string>

class IProcessStarter {
  public:
    virtual ~IProcessStarter() = default;
    // Starts the program with "--" (the end of its switches) and argument,
    // exactly these bytes, as its arguments: an argument that begins with '-'
    // is still a path. Returns 0 once the program runs, or the errno that
    // kept it from starting. The caller never waits for it.
    virtual int Start(const std::string& argument) = 0;
    // Whether path names a folder now, following a final link (a link to a
    // folder is a folder, as on the command line). False when it cannot be
    // read.
    virtual bool IsFolder(const std::string& path) const = 0;
    // This process's current folder, the one a relative path is taken from;
    // nothing when it cannot be read (removed, or too long).
    virtual std::optional<std::string> CurrentFolder() const = 0;
};
