#include "app/CommandLine.h"
#include "app/CompareCommand.h"
#include "app/ExportCommand.h"
#include "app/ImportCommand.h"
#include "app/ListCommand.h"
#include "app/TavrinApp.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"
#include "platform/ProcessLimits.h"
#include "platform/ScanSource.h"
#include "shell/MessageBox.h"
#include "ui/AsideWork.h"

#include <QApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// The current folder's path, or the errno that keeps it from being named (a
// removed working folder gives ENOENT). There is no fallback: listing a folder
// the user did not name would be worse than saying so.
std::optional<std::string> CurrentFolder(int& error) {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Linux names an unreachable folder "(unreachable)/..."; that is
            // no path to work from.
            if (buffer[0] == '/')
                return std::string(buffer.data());
            error = ENOENT;
            return std::nullopt;
        }
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 24)) {
            error = errno;
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The folder a relative path is taken from; nullopt (said on standard
// error) when it is needed and cannot be named.
std::optional<std::string> FolderForPath(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return std::string("/"); // an absolute path never needs the real one
    int error = 0;
    std::optional<std::string> folder = CurrentFolder(error);
    if (!folder)
        std::fprintf(stderr, "tavrin: cannot tell the current folder: %s\n", std::strerror(error));
    return folder;
}

int RunExport(const SCommandLine& line) {
    const std::optional<std::string> currentFolder = FolderForPath(*line.path);
    if (!currentFolder)
        return 1;
    return RunExportCommand(line.exportFile, *line.path, *currentFolder, stdout, stderr);
}

ESummaryPlace SummaryPlace(const SCommandLine& line) {
    return line.noSummary ? ESummaryPlace::Apart : ESummaryPlace::WithRows;
}

int RunListImport(const SCommandLine& line) {
    std::unique_ptr<INcduSource> source;
    try {
        source = OpenScanSource(line.importFile);
    } catch (const std::bad_alloc&) {
        std::fputs("tavrin: out of memory while opening the scan file\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavrin: %s\n", error.what());
        return 1;
    }
    return RunImportListCommand(*source, line.importFile, line.json,
                                line.allocated ? ESizeMeasure::Allocated : ESizeMeasure::Listing,
                                line.largest, stdout, stderr, SummaryPlace(line));
}

int RunList(const SCommandLine& line) {
    if (!line.importFile.empty())
        return RunListImport(line);
    const std::string& path = *line.path;
    const std::optional<std::string> folderForPath = FolderForPath(path);
    if (!folderForPath)
        return 1;
    const std::string& currentFolder = *folderForPath;
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    const ESizeMeasure measure = line.allocated ? ESizeMeasure::Allocated : ESizeMeasure::Listing;
    if (!line.compareFile.empty())
        return RunCompareListCommand(line.compareFile, path, line.json, currentFolder, walker, disk, stdout,
                                     stderr, measure, SummaryPlace(line));
    return RunListCommand(path, line.json, currentFolder, walker, disk, stdout, stderr, measure, line.largest,
                          SummaryPlace(line));
}

bool IsSet(const char* name) {
    const char* value = ::getenv(name);
    return value != nullptr && *value != '\0';
}

// The window. Only this mode makes a QApplication, so only it needs a display.
int RunWindow(const SCommandLine& line, char* programName) {
    // Printing from the command line shows no window, nor do the desktop
    // switches that show no message, so these need no display.
    const bool headless = line.print || line.registerOnly || (line.unregister && line.embedded);
    if (headless && !IsSet("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a display Qt would abort with a message of its own about
    // plugins; say what the user can do instead.
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fputs("tavrin: no display found; use --list PATH to list a folder without a window\n", stderr);
        return 1;
    }
    int error = 0;
    const std::optional<std::string> folder = CurrentFolder(error);
    // Qt takes switches of its own (-reverse, -style, ...) from wherever they
    // stand, also after "--", and a path may be spelt like one: it gets the
    // program's name alone, the arguments were read above.
    int qtArgc = 1;
    char* qtArgv[] = {programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName("tavrin");
    CParallelWalker walker;
    CDiskSpaceQuery disk;
    const std::unique_ptr<IAppDialogs> dialogs = MakeDesktopDialogs(disk);
    CMessageBox boxes;
    // Without a current folder only full paths can be opened; a relative one
    // is then made full against the root.
    std::optional<int> status;
    {
        CTavrinApp app(walker, disk, *dialogs, boxes, folder.value_or("/"));
        status = app.InitInstance(line);
        if (!status)
            status = QApplication::exec();
    }
    // The window is gone; a call to the desktop it let go may still wait on
    // the session bus, which must not be taken down under it.
    CAsideWork::WaitForLetGo();
    return *status;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing past this point may end the process with an exception unseen.
    try {
        // Deep and wide trees walk faster with more descriptors; a walk works
        // within whatever it finds, so this is done once, before any thread.
        RaiseOpenFileLimit();
        static char programName[] = "tavrin";
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const SCommandLine line = ParseCommandLine(arguments);
        switch (line.mode) {
        case SCommandLine::EMode::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case SCommandLine::EMode::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case SCommandLine::EMode::Error:
            std::fprintf(stderr, "tavrin: %s\nTry 'tavrin --help' for more information.\n",
                         line.error.c_str());
            return 2;
        case SCommandLine::EMode::List:
            return RunList(line);
        case SCommandLine::EMode::Export:
            return RunExport(line);
        case SCommandLine::EMode::Window:
            return RunWindow(line, argc > 0 && argv[0] != nullptr ? argv[0] : programName);
        }
    } catch (const std::bad_alloc&) {
        // Said plainly: the exception's own name means nothing to a user.
        std::fputs("tavrin: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavrin: %s\n", error.what());
    } catch (...) {
        std::fputs("tavrin: Internal application error.\n", stderr);
    }
    return 1;
}
