#pragma once

// Starting a new instance of this program. Free of Qt, so that the
// document's layer can hold the interface.

#include <string>
#include <string_view>

// Starts a program with one argument and forgets it.
class IProcessStarter {
  public:
    virtual ~IProcessStarter() = default;
    // Starts the program with "--" (the end of its switches) and argument,
    // exactly these bytes, as its arguments: an argument that begins with '-'
    // is still a path. Returns 0 once the program runs, or the errno that
    // kept it from starting. The caller never waits for it.
    virtual int Start(const std::string& argument) = 0;
};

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

    // What is executed, and what the new process gets as argv[0].
    const std::string& Executable() const { return m_strExecutable; }
    const std::string& ProgramName() const { return m_strProgramName; }

  private:
    std::string m_strExecutable;
    std::string m_strProgramName;
};
