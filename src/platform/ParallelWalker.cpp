#include "platform/ParallelWalker.h"

#include "platform/internal/ConcurrencyTuner.h"
#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using CSharedFolder = std::shared_ptr<CFileDescriptor>;

class CParallelWalk {
  public:
    CParallelWalk(scan::CWalkContext& context, tbb::task_group& tasks, CConcurrencyTuner& tuner)
        : m_context(context), m_tasks(tasks), m_tuner(tuner) {}

    // Counts the folder open as fd (owned) into sum and schedules its
    // sub-folders. The folder's own entry in its parent is not counted here.
    void Walk(int fd, std::atomic<std::int64_t>* sum) {
        std::int64_t total = 0;
        scan::CNameList folders;
        scan::ReadFolder(fd, m_context, total, folders);
        // Each sub-folder's own entry costs its cluster here, whether or not
        // it can be walked.
        total += m_context.Cluster() * static_cast<std::int64_t>(folders.Count());
        sum->fetch_add(total, std::memory_order_relaxed);
        if (folders.Empty()) {
            ::close(fd);
            return;
        }
        if (!m_context.ReserveSharedFolder()) {
            // Too many folders already wait open for their sub-folders: walk
            // these here, each with the walk that keeps few descriptors open
            // at any depth, and close this one. This bounds what a deep tree
            // holds open however many levels it has.
            CFileDescriptor folder(fd);
            for (std::size_t at = 0; at < folders.End() && !m_context.Cancelled(); at = folders.Next(at)) {
                const int child = scan::OpenSubfolder(folder.Get(), folders.At(at), m_context);
                if (child >= 0)
                    sum->fetch_add(scan::WalkTree(child, m_context), std::memory_order_relaxed);
            }
            return;
        }
        scan::CWalkContext* context = &m_context;
        CSharedFolder folder(new CFileDescriptor(fd), [context](CFileDescriptor* shared) {
            delete shared;
            context->ReleaseSharedFolder();
        });
        for (std::size_t at = 0; at < folders.End(); at = folders.Next(at))
            Spawn(folder, folders.At(at), sum);
    }

    void Spawn(const CSharedFolder& parent, std::string name, std::atomic<std::int64_t>* sum) {
        m_tasks.run(SSubfolderTask{this, parent, std::move(name), sum});
    }

    // The pool runs its tasks through a const call; the parent is mutable so
    // the task can let go of it as soon as its own folder is open.
    struct SSubfolderTask {
        CParallelWalk* walk;
        mutable CSharedFolder parent;
        std::string name;
        std::atomic<std::int64_t>* sum;

        void operator()() const {
            if (walk->m_context.Cancelled())
                return;
            const int fd = scan::OpenSubfolder(parent->Get(), name.c_str(), walk->m_context);
            parent.reset();
            if (fd >= 0)
                walk->Walk(fd, sum);
            walk->m_tuner.Notice();
        }
    };

  private:
    scan::CWalkContext& m_context;
    tbb::task_group& m_tasks;
    CConcurrencyTuner& m_tuner;
};

template <typename TBody> void RunOnThreads(unsigned threads, scan::CWalkContext& context, TBody&& body) {
    // The pool may have more threads than cores: with a cold cache they spend
    // their time waiting for the disk, and more requests in flight finish
    // sooner. With a warm cache they would only take turns, so the tuner
    // narrows the pool to the cores until the walk reads from storage. The
    // most restrictive limit in force wins: the narrow one is dropped to
    // widen.
    tbb::global_control allowed(tbb::global_control::max_allowed_parallelism, threads);
    // The arena asks for its workers when it starts; it starts before any
    // narrowing, or the scheduler warns on standard error that it asked for
    // more than it may have.
    tbb::task_arena arena(static_cast<int>(threads));
    arena.initialize();
    std::unique_ptr<tbb::global_control> narrow;
    CConcurrencyTuner tuner(UsableCores(), threads, [&narrow, threads](unsigned target) {
        if (target >= threads)
            narrow.reset();
        else
            narrow = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, target);
    });
    arena.execute([&] {
        tbb::task_group tasks;
        CParallelWalk walk(context, tasks, tuner); // outlives every task it schedules
        body(walk);
        tasks.wait();
    });
}

} // namespace

CParallelWalker::CParallelWalker(unsigned threads) : m_nThreads(threads == 0 ? DefaultThreads() : threads) {
    scan::RaiseDescriptorLimit();
}

unsigned CParallelWalker::DefaultThreads() {
    if (const char* text = std::getenv("TAVRIN_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 256)
            return static_cast<unsigned>(value);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores * 4, 4u, 32u);
}

TByteCount CParallelWalker::FolderSizeOnDisk(const std::string& path, const SWalkControl& control) {
    int error = 0;
    const int fd = scan::OpenWalkStart(path, false, error);
    if (fd < 0)
        return 0;
    scan::CWalkContext context(control, fd, path, m_nThreads);
    std::atomic<std::int64_t> sum{0};
    RunOnThreads(m_nThreads, context, [&](CParallelWalk& walk) { walk.Walk(fd, &sum); });
    return sum.load();
}

SFolderListing CParallelWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    SFolderListing listing;
    auto folder = std::make_shared<CFileDescriptor>(scan::OpenWalkStart(path, true, listing.error));
    if (!folder->IsValid())
        return listing;
    // A read that fails part way still lists, and sizes, what it read.
    listing.listed = scan::ReadListing(folder->Get(), listing, listing.error);

    scan::CWalkContext context(control, folder->Get(), path, m_nThreads);
    const std::size_t count = listing.entries.size();
    auto sums = std::make_unique<std::atomic<std::int64_t>[]>(count);
    RunOnThreads(m_nThreads, context, [&](CParallelWalk& walk) {
        for (std::size_t i = 0; i < count; ++i)
            if (listing.entries[i].isFolder)
                walk.Spawn(folder, std::string(listing.Name(listing.entries[i])), &sums[i]);
        folder.reset();
    });
    for (std::size_t i = 0; i < count; ++i)
        if (listing.entries[i].isFolder)
            listing.entries[i].size = static_cast<TByteCount>(sums[i].load());
    listing.cancelled = context.Cancelled();
    return listing;
}
