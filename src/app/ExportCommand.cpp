#include "app/ExportCommand.h"

#include "analysis/TreeExport.h"
#include "app/ListCommand.h"
#include "commands/FullPath.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ExportFile.h"
#include "platform/ParallelWalker.h"
#include "resources/Version.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
pthread_t g_writer; // the thread that writes the export

void OnStopSignal(int signal) {
    g_signal.store(signal);
    g_stop.store(true);
    // Only the thread a signal lands on sees its write interrupted, and the
    // walk's threads may be the ones it lands on: the writer gets it too.
    if (!pthread_equal(pthread_self(), g_writer))
        pthread_kill(g_writer, signal);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ctrl-C, a closed terminal or a kill stop the walk (and a write that
// waits) at once, so that the unfinished export is removed before the
// program ends as the signal would. No SA_RESTART: a write blocked on a
// reader that takes nothing must come back. What the signals did before
// is put back when the export ends without one.
class CStopSignals {
  public:
    CStopSignals() {
        g_stop.store(false);
        g_writer = pthread_self();
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            ::sigaction(kStopSignals[i], &action, &m_previous[i]);
    }
    ~CStopSignals() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

  private:
    struct sigaction m_previous[std::size(kStopSignals)]{};
};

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

bool Stopped() {
    return g_stop.load(std::memory_order_relaxed);
}

std::string Reason(int error) {
    return std::strerror(error);
}

// The walk --list makes, its tree also keeping each entry's owner, mode and
// a folder's own length: the export writes them, a listing never shows
// them, so only this walk pays for them.
class COwnersWalker : public IFolderWalker {
  public:
    explicit COwnersWalker(IFolderWalker& walker) : m_walker(walker) {}

    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        return m_walker.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        SWalkControl owners = control;
        owners.keepOwners = true;
        return m_walker.ListFolder(path, owners);
    }

  private:
    IFolderWalker& m_walker;
};

} // namespace

int RunExportCommand(const std::string& file, const std::string& path, const std::string& currentFolder,
                     std::FILE* out, std::FILE* err, std::size_t maxDepth) {
    if (path.empty() || file.empty()) {
        std::fputs(path.empty() ? "tavrin: --export needs a folder\n" : "tavrin: --export needs a file\n",
                   err);
        return 2;
    }
    const std::string fullPath = FullPathName(path, currentFolder);
    const bool toOut = file == "-";
    // A reader that goes away is a failed write to report, not a signal
    // that ends the program unseen. The stop signals are caught before the
    // new file is made, so that none leaves it behind.
    std::signal(SIGPIPE, SIG_IGN);
    const CStopSignals stopSignals;
    // Opened before the walk, so that a file that cannot be written is said
    // at once rather than after a long walk; FILE itself is only replaced
    // once the export is whole.
    CExportFile written;
    int fd = -1;
    int error = 0;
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
    if (Stopped()) {
        written.Discard();
        return EndAsSignalled();
    }

    // The one walk --list makes, keeping the tree, then the one writer the
    // window's export uses: what the file holds is what a listing shows.
    std::shared_ptr<const SListing> listing;
    try {
        CParallelWalker parallel;
        COwnersWalker walker(parallel);
        CDiskSpaceQuery disk;
        listing = WalkListing(path, currentFolder, walker, disk, err, ESizeMeasure::Listing, &g_stop);
    } catch (const std::bad_alloc&) {
        written.Discard();
        std::fprintf(err, "tavrin: out of memory while walking '%s'%s\n", fullPath.c_str(),
                     toOut ? "" : "; the file is left as it was");
        return 1;
    }
    if (Stopped()) {
        written.Discard();
        return EndAsSignalled();
    }
    if (!listing)
        return 1; // said by the walk; the new file goes with written
    if (!listing->tree) {
        std::fprintf(err, "tavrin: cannot read '%s': %s\n", fullPath.c_str(), Reason(listing->error).c_str());
        return 1;
    }

    int writeError = 0;
    try {
        WriteTreeExport(
            *listing->tree, listing->treeFolder, fullPath, kTavrinVersion,
            [&](std::string_view piece) {
                if (Stopped())
                    return false;
                writeError = WriteExportText(fd, piece, &g_stop);
                return writeError == 0;
            },
            maxDepth);
    } catch (const std::length_error&) {
        written.Discard();
        std::fprintf(err,
                     "tavrin: cannot export '%s': its folders nest more than %zu levels deep, deeper than an "
                     "import reads%s\n",
                     fullPath.c_str(), maxDepth,
                     toOut ? "; nothing was written" : "; the file is left as it was");
        return 1;
    } catch (const std::bad_alloc&) {
        written.Discard();
        std::fprintf(err, "tavrin: out of memory while exporting '%s'%s\n", fullPath.c_str(),
                     toOut ? "" : "; the file is left as it was");
        return 1;
    }
    if (Stopped()) {
        written.Discard();
        return EndAsSignalled();
    }
    if (!toOut && writeError == 0)
        written.Commit(writeError);
    if (writeError != 0) {
        std::fprintf(err, "tavrin: cannot write the export to '%s': %s%s\n",
                     toOut ? "standard output" : file.c_str(), Reason(writeError).c_str(),
                     toOut ? "" : " (the file is left as it was)");
        return 1;
    }
    // The rows count what below them could not be read; the folder itself
    // not read to its end is marked too.
    const std::uint64_t unreadable = listing->unreadable + (listing->listed ? 0 : 1);
    if (unreadable != 0)
        std::fprintf(err, "tavrin: %llu %s below could not be read in full; the export marks %s read_error\n",
                     static_cast<unsigned long long>(unreadable), unreadable == 1 ? "entry" : "entries",
                     unreadable == 1 ? "it" : "them");
    return 0;
}
