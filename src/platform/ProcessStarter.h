#pragma once

// Starting a new instance of this program, and the two questions the
// document asks before it does.

#include "commands/ProcessStarter.h"

#include <optional>
#include <string>
#include <vector>

// Starts an executable as an independent process: in a session of its own
// (it lives on when the starter's process ends), its standard input from
// /dev/null, standard output and error shared, no other descriptor
// inherited, signal mask cleared. The process is a grandchild that init (or
// the nearest subreaper) adopts, so the starter never leaves a zombie.
// Start blocks only until the exec has succeeded or failed.
class CProcessStarter : public IProcessStarter {
  public:
    // executable: the file to run (no search of PATH). The default is the
    // running program's own image through /proc/self/exe, which runs the very
    // file this process was started from, also when that file has since been
    // replaced or deleted; its name is read once here for argv[0].
    CProcessStarter();
    explicit CProcessStarter(std::string executable);

    int Start(const std::string& argument) override;
    // stat, not lstat: see IProcessStarter.
    bool IsFolder(const std::string& path) const override;
    std::optional<std::string> CurrentFolder() const override;

    // What is executed, and what the new process gets as argv[0].
    const std::string& Executable() const { return m_strExecutable; }
    const std::string& ProgramName() const { return m_strProgramName; }

  private:
    std::string m_strExecutable;
    std::string m_strProgramName;
};

// Starts executable (a path: no search of PATH) as CProcessStarter starts
// this program, with programName as argv[0] and then arguments, exactly
// these bytes and nothing added. Returns 0 once the program runs, or the
// errno that kept it from starting; never waits for it.
int StartProgram(const std::string& executable, const std::string& programName,
                 const std::vector<std::string>& arguments);
