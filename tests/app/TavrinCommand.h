#pragma once

// The built program's command line, made before a fork so that the child
// has nothing left to do but set up its descriptors and exec.

#include <unistd.h>

#include <string>
#include <vector>

class CTavrinCommand {
  public:
    explicit CTavrinCommand(const std::vector<std::string>& arguments) : m_texts{TAVRIN_BINARY} {
        m_texts.insert(m_texts.end(), arguments.begin(), arguments.end());
        for (std::string& text : m_texts)
            m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
    }
    CTavrinCommand(const CTavrinCommand&) = delete;
    CTavrinCommand& operator=(const CTavrinCommand&) = delete;

    // In the child: becomes the program, or ends with 127.
    [[noreturn]] void Exec() {
        ::execv(m_argv[0], m_argv.data());
        ::_exit(127);
    }

  private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_argv;
};
