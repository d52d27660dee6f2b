#include "app/ExportCommand.h"

#include "analysis/ExportFormat.h"
#include "commands/FullPath.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ExportFile.h"
#include "platform/ExportWalk.h"
#include "resources/Version.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

void OnStopSignal(int signal) {
    g_signal.store(signal);
    g_stop.store(true);
}

// Ctrl-C, a closed terminal or a kill stop the walk between two entries
// (and a write that waits), so that the unfinished export is removed before
// the program ends as the signal would. No SA_RESTART: a write blocked on a
// reader that takes nothing must come back.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// Ends the program as the signal that stopped the export would have.
int EndAsSignalled() {
    const int signal = g_signal.load();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    std::raise(signal);
    return 128 + signal;
}

std::string Reason(int error) {
    return std::strerror(error);
}

} // namespace

int RunExportCommand(const std::string& file, const std::string& path, const std::string& currentFolder,
                     std::FILE* out, std::FILE* err, std::size_t maxDepth) {
    if (path.empty() || file.empty()) {
        std::fputs(path.empty() ? "tavrin: --export needs a folder\n" : "tavrin: --export needs a file\n",
                   err);
        return 2;
    }
    const std::string fullPath = FullPathName(path, currentFolder);
    CExportWalk walk(maxDepth);
    int error = 0;
    if (!walk.Open(path, error)) {
        std::fprintf(err, "tavrin: cannot read '%s': %s\n", fullPath.c_str(), Reason(error).c_str());
        return 1;
    }
    const bool toOut = file == "-";
    int fd = -1;
    // FILE itself is only replaced once the export is whole.
    CExportFile written;
    if (toOut) {
        std::fflush(out);
        fd = ::fileno(out);
    } else {
        const EExportFile opened = written.Open(file, error);
        fd = written.Fd();
        if (opened != EExportFile::Opened) {
            std::fprintf(err, "tavrin: cannot write the export to '%s': %s\n", file.c_str(),
                         ExportFileFailure(opened, error).c_str());
            return 1;
        }
    }
    // A reader that goes away is a failed write to report, not a signal
    // that ends the program unseen.
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();
    std::string header;
    // The cluster the listing rule would count here, so that an import of
    // this file sizes it as a listing of the folder does.
    const std::optional<SDiskSpace> disk = CDiskSpaceQuery().QueryDisk(fullPath);
    AppendExportHeader(header, kTavrinVersion, static_cast<std::int64_t>(std::time(nullptr)),
                       disk && disk->clusterSize > 0 ? disk->clusterSize : 0);
    CExportWalk::SResult result;
    try {
        result = walk.Write(fullPath, header, fd, &g_stop);
    } catch (const std::bad_alloc&) {
        written.Discard();
        std::fprintf(err, "tavrin: out of memory while exporting '%s'%s\n", fullPath.c_str(),
                     toOut ? "" : "; the file is left as it was");
        return 1;
    }
    int writeError = result.writeError;
    if (result.stopped || g_stop.load()) {
        written.Discard();
        return EndAsSignalled();
    }
    if (result.tooDeep) {
        written.Discard();
        std::fprintf(err,
                     "tavrin: cannot export '%s': its folders nest more than %zu levels deep, deeper than an "
                     "import reads%s\n",
                     fullPath.c_str(), maxDepth,
                     toOut ? "; the export written is cut short" : "; the file is left as it was");
        return 1;
    }
    if (!toOut && writeError == 0)
        written.Commit(writeError);
    if (writeError != 0) {
        std::fprintf(err, "tavrin: cannot write the export to '%s': %s%s\n",
                     toOut ? "standard output" : file.c_str(), Reason(writeError).c_str(),
                     toOut ? "" : " (the file is left as it was)");
        return 1;
    }
    if (result.unreadable != 0)
        std::fprintf(err, "tavrin: %llu %s below could not be read in full; the export marks %s read_error\n",
                     static_cast<unsigned long long>(result.unreadable),
                     result.unreadable == 1 ? "entry" : "entries", result.unreadable == 1 ? "it" : "them");
    return 0;
}
