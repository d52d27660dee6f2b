#include "platform/ParallelWalker.h"

#include "platform/ProcessLimits.h"
#include "platform/internal/ConcurrencyTuner.h"
#include "platform/internal/DirectoryScan.h"
#include "platform/internal/FileDescriptor.h"
#include "platform/internal/RotatingDisk.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What one row of a listing (or the whole walk) adds up to, from however
// many threads.
struct SRowSum {
    std::mutex lock;
    TByteCount size = 0;
    std::uint64_t unreadable = 0;
    bool cut = false;
    bool excluded = false;
    // Folders of the row taken or waiting on the stack: a row of a listing
    // is done when its last one adds its sum.
    std::int64_t pending = 0;

    // Adds what one folder of the row found, which leaves more of its
    // sub-folders to the stack; true when that folder was the row's last.
    bool Add(const scan::SSubtotal& sub, std::size_t more = 0) {
        const std::lock_guard<std::mutex> guard(lock);
        size += sub.size;
        unreadable += sub.unreadable;
        cut = cut || !sub.finished;
        excluded = excluded || sub.excluded;
        pending += static_cast<std::int64_t>(more) - 1;
        return pending == 0;
    }
};

// A listed folder's row as its walk's sum makes it.
void Settle(SFolderEntry& entry, const SRowSum& sum) {
    entry.size = sum.size;
    entry.unreadable = std::max(entry.unreadable, RowUnreadable(sum.unreadable));
    entry.complete = !sum.cut;
    entry.mountPoint = sum.excluded;
}

// A folder kept open while its sub-folders wait on the stack, with their
// names (and, where the walk keeps a tree, its first sub-folder's index:
// each name's ordinal is its index less this one).
struct SSharedFolder {
    SSharedFolder(scan::CWalkContext& walkContext, int folderFd, bool isCounted, bool isReserved,
                  const SMountNode* folderMounts, scan::CNameList folderNames, std::uint32_t folderFirstChild)
        : context(walkContext), fd(folderFd), counted(isCounted), reserved(isReserved), mounts(folderMounts),
          names(std::move(folderNames)), firstChild(folderFirstChild) {}
    SSharedFolder(const SSharedFolder&) = delete;
    SSharedFolder& operator=(const SSharedFolder&) = delete;

    scan::CWalkContext& context;
    int fd;
    bool counted;  // opened by the walk (counted in its open descriptors)
    bool reserved; // holds a spare descriptor of the walk
    const SMountNode* mounts;
    scan::CNameList names;
    std::uint32_t firstChild;

    ~SSharedFolder() {
        ::close(fd);
        if (counted)
            context.Closed();
        if (reserved)
            context.ReleaseDescriptor();
    }
};

struct SWork {
    std::shared_ptr<SSharedFolder> parent;
    std::size_t name = 0; // offset in the parent's names
    SRowSum* row = nullptr;
    bool rowFolder = false; // the row's own folder, not one below it
};

class CParallelWalk final : public scan::IStatHelpers {
  public:
    CParallelWalk(scan::CWalkContext& context, unsigned threads, bool startWide)
        : m_context(context), m_nThreads(threads),
          m_tuner(
              UsableCores(), threads, [this](unsigned target) { SetTarget(target); }, startWide,
              WalkAsRotating(context.Device())) {}

    // Called, on whichever thread adds the last sum, with each row of a
    // listing (SRowSum::pending) once its walk is over. Set before Run.
    void SetRowWalked(std::function<void(const SRowSum& row)> walked) { m_fnRowWalked = std::move(walked); }

    // Runs start on the calling thread, then walks everything it and the
    // work it leads to put on the stack; returns when all is done.
    void Run(const std::function<void()>& start) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            ++m_nBusy;
        }
        // Only a walk with threads to spare shares a read's status calls.
        if (m_nThreads > 1)
            m_context.SetStatHelpers(this);
        Guarded(start);
        Done();
        // No more threads than the descriptors let walk at once.
        const unsigned wanted = std::max(1u, std::min(m_nThreads, m_context.Walkers()));
        std::vector<std::thread> threads;
        for (unsigned index = 1; index < wanted; ++index) {
            // A thread the system will not start (a process limit, no room
            // for its stack) means a narrower walk, not a failed one.
            try {
                threads.emplace_back([this, index] { Guarded([this, index] { Work(index); }); });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_nStarted = static_cast<unsigned>(threads.size()) + 1;
            UpdateWidth();
        }
        m_wake.notify_all();
        m_idle.notify_all();
        Guarded([this] { Work(0); });
        for (std::thread& thread : threads)
            thread.join();
        m_context.SetStatHelpers(nullptr);
        m_context.RethrowAbort();
    }

    void Offer(scan::SStatJob& job) override {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_back(&job);
        }
        m_wake.notify_all();
    }

    void Withdraw(scan::SStatJob& job) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
    }

    // Walks the folder (open and not read) into row: reads it, then hands its
    // sub-folders to the stack or, when no descriptor can be spared to keep
    // it open for them, walks them here. writer: this thread's, where the
    // walk keeps a tree.
    void Walk(scan::SOpenFolder&& folder, SRowSum* row, CTreeBuilder::CFolderWriter* writer) {
        try {
            scan::ReadFolder(folder, m_context, writer);
        } catch (...) {
            // A walk given up for what was thrown leaves no descriptor open.
            ::close(folder.fd);
            throw;
        }
        const std::size_t count = folder.folders.Count();
        if (count == 0 || m_context.Stopped() || !m_context.ReserveDescriptor()) {
            AddTo(row, scan::WalkTree(std::move(folder), m_context, writer));
            return;
        }
        // Each sub-folder's own entry costs its cluster here, whether or not
        // it can be walked.
        folder.subtotal.size += m_context.Cluster() * count;
        // Its sub-folders are the row's before it leaves it.
        AddTo(row, folder.subtotal, count);
        std::shared_ptr<SSharedFolder> shared;
        try {
            shared = std::make_shared<SSharedFolder>(m_context, folder.fd, true, true, folder.mounts,
                                                     std::move(folder.folders), folder.firstChild);
        } catch (...) {
            ::close(folder.fd);
            throw;
        }
        Push(shared, row);
    }

    // Puts every name of parent on the stack, each to be summed into row
    // (or into rows[i] for the i-th name, when rows is given).
    void Push(const std::shared_ptr<SSharedFolder>& parent, SRowSum* row, SRowSum* rows = nullptr) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            std::size_t index = 0;
            for (std::size_t at = 0; at < parent->names.End(); at = parent->names.Next(at), ++index)
                m_work.push_back({parent, at, rows ? &rows[index] : row, rows != nullptr});
        }
        m_wake.notify_all();
    }

  private:
    void AddTo(SRowSum* row, const scan::SSubtotal& sub, std::size_t more = 0) {
        if (row->Add(sub, more) && m_fnRowWalked)
            m_fnRowWalked(*row);
    }

    // Runs part of the walk on this thread, keeping anything it throws from
    // leaving the thread: the walk is stopped and ended instead, every
    // thread leaves it, and Run rethrows the failure once they have.
    template <class FPart> void Guarded(const FPart& part) {
        try {
            part();
        } catch (...) {
            m_context.Abort(std::current_exception());
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                m_bFinished = true;
            }
            m_wake.notify_all();
            m_idle.notify_all();
        }
    }

    void SetTarget(unsigned target) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_nTarget = target;
            UpdateWidth();
        }
        m_wake.notify_all();
        m_idle.notify_all();
    }

    // Under m_lock.
    void UpdateWidth() { m_nWidth = std::max(1u, std::min({m_nTarget, m_nStarted, m_context.Walkers()})); }

    bool Take(unsigned index, SWork& work) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_bFinished)
                return false;
            if (index >= m_nWidth) {
                // Over the width: wait until the walk widens or ends.
                m_idle.wait(lock);
                continue;
            }
            if (!m_work.empty()) {
                work = std::move(m_work.back());
                m_work.pop_back();
                ++m_nBusy;
                return true;
            }
            const auto open = std::find_if(m_jobs.rbegin(), m_jobs.rend(),
                                           [](const scan::SStatJob* job) { return scan::StatJobOpen(*job); });
            if (open != m_jobs.rend()) {
                // Nothing of its own to walk: help a thread through a large
                // folder's status calls. Its reader is busy, so the walk
                // cannot end meanwhile.
                scan::SStatJob& job = **open;
                scan::JoinStatJob(job);
                lock.unlock();
                scan::HelpStatJob(job);
                lock.lock();
                continue;
            }
            if (m_nBusy == 0) {
                m_bFinished = true;
                lock.unlock();
                m_wake.notify_all();
                m_idle.notify_all();
                return false;
            }
            m_wake.wait(lock);
        }
    }

    void Done() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (--m_nBusy == 0 && m_work.empty()) {
            lock.unlock();
            m_wake.notify_all();
        }
    }

    void Work(unsigned index) {
        // Each thread writes the folders it reads through a writer of its own.
        std::optional<CTreeBuilder::CFolderWriter> writer;
        if (CTreeBuilder* tree = m_context.Tree())
            writer.emplace(*tree);
        SWork work;
        while (Take(index, work)) {
            Process(work, writer ? &*writer : nullptr);
            work = SWork{};
            Done();
            m_tuner.Notice();
        }
    }

    void Process(SWork& work, CTreeBuilder::CFolderWriter* writer) {
        CTreeBuilder* tree = m_context.Tree();
        const std::uint32_t index = work.parent->firstChild + work.parent->names.Ordinal(work.name);
        if (m_context.Stopped()) {
            if (tree)
                tree->MarkIncomplete(index);
            AddTo(work.row, {0, 0, false});
            return;
        }
        const char* name = work.parent->names.At(work.name);
        scan::SOpenFolder folder;
        folder.mounts = work.parent->mounts ? work.parent->mounts->Child(name) : nullptr;
        folder.treeIndex = index;
        const scan::EOpen opened = scan::OpenSubfolder(work.parent->fd, name, m_context, folder.fd, 1);
        work.parent.reset();
        scan::MarkNotOpened(tree, index, opened);
        switch (opened) {
        case scan::EOpen::Opened:
            Walk(std::move(folder), work.row, writer);
            return;
        case scan::EOpen::Excluded:
            // Only the row's own folder makes the row a mount point; one
            // further down costs its cluster and nothing more.
            AddTo(work.row, {0, 0, true, work.rowFolder});
            return;
        case scan::EOpen::Unreadable:
            AddTo(work.row, {0, 1, true});
            return;
        case scan::EOpen::Stopped:
            AddTo(work.row, {0, 0, false});
            return;
        }
    }

    scan::CWalkContext& m_context;
    const unsigned m_nThreads;

    std::mutex m_lock;
    std::condition_variable m_wake;      // work to take, or the walk ended
    std::condition_variable m_idle;      // the width changed, or the walk ended
    std::vector<SWork> m_work;           // last in, first out
    std::vector<scan::SStatJob*> m_jobs; // large reads whose status calls are offered
    unsigned m_nBusy = 0;
    unsigned m_nTarget = 1;
    unsigned m_nStarted = 1;
    unsigned m_nWidth = 1;
    bool m_bFinished = false;
    std::function<void(const SRowSum& row)> m_fnRowWalked;

    CConcurrencyTuner m_tuner; // last: it hands over its first target at once
};

} // namespace

CParallelWalker::CParallelWalker(unsigned threads, bool startWide)
    : m_nThreads(threads == 0 ? DefaultThreads() : threads), m_bStartWide(startWide) {}

unsigned CParallelWalker::DefaultThreads() {
    if (const char* text = std::getenv("TAVRIN_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 256)
            return static_cast<unsigned>(value);
    }
    const unsigned wanted = std::clamp(UsableCores() * 4, 4u, 32u);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    // The pages mapped now (libraries, the heap so far), from the first
    // field of statm; unknown counts as none.
    std::uint64_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long long mapped = 0;
        if (std::fscanf(statm, "%llu", &mapped) == 1)
            pages = mapped;
        std::fclose(statm);
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return ThreadsWithin(wanted, limit.rlim_cur,
                         pages * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096));
}

unsigned CParallelWalker::ThreadsWithin(unsigned wanted, std::uint64_t limit, std::uint64_t used) {
    if (limit == 0)
        return wanted;
    // A thread's stack (8 MiB by default) and the 64 MiB of address space
    // glibc reserves for each thread's arena: under ulimit -v the walk
    // otherwise fails for want of address space, though the tree would fit.
    constexpr std::uint64_t kPerThread = std::uint64_t{72} << 20;
    const std::uint64_t free = limit > used ? limit - used : 0;
    // Half of what is free stays for the tree and the listing.
    const std::uint64_t fits = free / 2 / kPerThread;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fits, 1, wanted));
}

TByteCount CParallelWalker::FolderSizeOnDisk(const std::string& path, const SWalkControl& control) {
    int error = 0;
    CFileDescriptor folder(scan::OpenWalkStart(path, false, error));
    if (!folder.IsValid())
        return 0;
    scan::CWalkContext context(control, folder.Get(), m_nThreads);
    context.Opened();
    SRowSum sum;
    CParallelWalk walk(context, m_nThreads, m_bStartWide);
    walk.Run([&] {
        scan::SOpenFolder start;
        start.fd = folder.Release(); // the walk closes it
        start.mounts = context.Mounts();
        walk.Walk(std::move(start), &sum, nullptr);
    });
    return sum.size;
}

SFolderListing CParallelWalker::ListFolder(const std::string& path, const SWalkControl& control) {
    const std::int64_t startTime = std::time(nullptr);
    SFolderListing listing;
    CFileDescriptor folder(scan::OpenWalkStart(path, true, listing.error));
    if (!folder.IsValid())
        return listing;
    scan::IdentifyListed(folder.Get(), listing);
    scan::CWalkContext context(control, folder.Get(), m_nThreads);
    std::unique_ptr<CTreeBuilder> tree;
    if (control.keepTree) {
        tree = std::make_unique<CTreeBuilder>(
            startTime, listing.hasIdentity ? listing.identity.device : context.Device(), context.Cluster());
        if (control.keepOwners)
            tree->KeepOwners();
        context.SetTree(tree.get());
    }
    // A read that fails part way still lists, and sizes, what it read. The
    // status calls come after the whole read, shared by the cores: on a
    // folder of a million files they are most of the time.
    std::uint32_t dots = 0;
    listing.listed = scan::ReadListing(folder.Get(), context.Mounts(), listing, listing.error, dots);
    scan::SRowStatuses statuses;
    std::vector<SFolderOwner> owners;
    const bool keepOwners = tree && tree->KeepsOwners();
    scan::StatListing(folder.Get(), listing, context, std::min(m_nThreads, UsableCores()),
                      tree ? &statuses : nullptr, keepOwners ? &owners : nullptr);
    std::uint32_t firstChild = 0;
    if (tree) {
        CTreeBuilder::CFolderWriter writer(*tree);
        firstChild = scan::WriteListedFolder(folder.Get(), listing, statuses, dots, *tree, writer,
                                             keepOwners ? &owners : nullptr);
        statuses = {};
        owners = {};
    }
    if (control.rows)
        control.rows->Listed(listing);

    // Only the rows of folders to walk get a sum, so that a folder of a
    // million files costs nothing more here.
    std::vector<std::size_t> rows;
    auto shared = std::make_shared<SSharedFolder>(context, folder.Release(), false, false, context.Mounts(),
                                                  scan::CNameList{}, firstChild);
    std::uint32_t ordinal = 0; // among the folder's sub-folders in the tree
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const SFolderEntry& entry = listing.entries[i];
        // An entry left without its status by a stop is not walked.
        if (entry.isFolder && !entry.mountPoint && entry.complete && IsReused(listing, entry, control)) {
            if (tree)
                tree->MarkReused(firstChild + ordinal);
        } else if (entry.isFolder && !entry.mountPoint && entry.complete) {
            rows.push_back(i);
            const std::string_view name = listing.Name(entry);
            shared->names.Add(name.data(), name.size(), ordinal);
        }
        if (entry.isFolder || entry.mountPoint)
            ++ordinal;
    }
    const auto sums = std::make_unique<SRowSum[]>(rows.size());
    if (!rows.empty()) {
        CParallelWalk walk(context, m_nThreads, m_bStartWide);
        if (control.rows) {
            // Nothing writes the entries while the walk runs: each row is
            // read and told from the thread that ends it.
            for (std::size_t i = 0; i < rows.size(); ++i)
                sums[i].pending = 1;
            walk.SetRowWalked([&](const SRowSum& sum) {
                const std::size_t i = static_cast<std::size_t>(&sum - sums.get());
                SFolderEntry entry = listing.entries[rows[i]];
                Settle(entry, sum);
                control.rows->RowWalked(rows[i], entry);
            });
        }
        walk.Run([&] { walk.Push(shared, nullptr, sums.get()); });
    }
    shared.reset();
    for (std::size_t i = 0; i < rows.size(); ++i)
        Settle(listing.entries[rows[i]], sums[i]);
    listing.cancelled = context.Cancelled();
    listing.walkError = context.WalkError();
    if (tree)
        listing.tree = tree->Finish();
    return listing;
}
