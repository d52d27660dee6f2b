#include "app/CommandLine.h"
#include "platform/DiskSpaceQuery.h"
#include "app/ListCommand.h"
#include "platform/ParallelWalker.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return buffer.data();
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
}

int RunWindow(int /*argc*/, char** /*argv*/) {
    std::fputs("tavrin: the window is not built yet; use tavrin --list PATH\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing past this point may end the process with an exception unseen.
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const SCommandLine line = ParseCommandLine(arguments);
        switch (line.mode) {
        case SCommandLine::EMode::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case SCommandLine::EMode::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case SCommandLine::EMode::Error:
            std::fprintf(stderr, "tavrin: %s\nTry 'tavrin --help' for more information.\n", line.error.c_str());
            return 2;
        case SCommandLine::EMode::List: {
            CParallelWalker walker;
            CDiskSpaceQuery disk;
            return RunListCommand(*line.path, line.json, CurrentFolder(), walker, disk, stdout, stderr);
        }
        case SCommandLine::EMode::Window:
            return RunWindow(argc, argv);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavrin: %s\n", error.what());
    } catch (...) {
        std::fputs("tavrin: Internal application error.\n", stderr);
    }
    return 1;
}
