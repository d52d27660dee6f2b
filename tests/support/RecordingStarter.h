#pragma once

#include "commands/ProcessStarter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Records each start instead of starting anything, and answers with a set
// errno (0: started). Asks the real filesystem whether a path is a folder and
// what the current folder is, so that the tests' temporary trees count.
class CRecordingStarter : public IProcessStarter {
  public:
    int Start(const std::string& argument) override {
        m_arguments.push_back(argument);
        return m_nError;
    }
    bool IsFolder(const std::string& path) const override {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    std::optional<std::string> CurrentFolder() const override {
        if (m_bNoCurrentFolder)
            return std::nullopt;
        char* const folder = ::getcwd(nullptr, 0);
        if (folder == nullptr)
            return std::nullopt;
        std::string text(folder);
        std::free(folder);
        return text;
    }
    std::vector<std::string> m_arguments;
    int m_nError = 0;
    bool m_bNoCurrentFolder = false; // as when the current folder was removed
};
