#pragma once

#include "platform/ProcessStarter.h"

#include <string>
#include <vector>

// Records each start instead of starting anything, and answers with a set
// errno (0: started).
class CRecordingStarter : public IProcessStarter {
  public:
    int Start(const std::string& argument) override {
        m_arguments.push_back(argument);
        return m_nError;
    }
    std::vector<std::string> m_arguments;
    int m_nError = 0;
};
