// floor_walk: the least work any scanner must do to total a folder tree.
//
//   floor_walk PATH [THREADS=2]
//
// Reads every folder with raw getdents64, opened relative to its parent's
// descriptor, and calls fstatat once per entry without following links. It
// keeps nothing but two counters, so its time is the floor a real scanner
// (which also has to remember names and sizes) can approach but not beat.
// Folders on another filesystem are counted but not entered, like du -x.
//
// Prints: entries N bytes N errors N   (the starting folder itself is not counted)

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// A folder stays open while any of its subfolders waits in the queue, so the
// subfolder can be opened relative to it without resolving a full path.
struct OpenFolder {
    explicit OpenFolder(int fd) : fd(fd) {}
    ~OpenFolder() { close(fd); }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    int fd;
};

struct Work {
    std::shared_ptr<OpenFolder> parent;   // null for the starting path
    std::string name;
};

struct Totals {
    uint64_t entries = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
};

class Walker {
public:
    Walker(std::string root, dev_t device) : device_(device) { stack_.push_back(Work{nullptr, std::move(root)}); }

    Totals run(unsigned threads)
    {
        std::vector<Totals> perThread(threads);
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i)
            pool.emplace_back([this, &perThread, i] { work(perThread[i]); });
        for (auto &thread : pool)
            thread.join();
        Totals sum;
        for (const auto &t : perThread) {
            sum.entries += t.entries;
            sum.bytes += t.bytes;
            sum.errors += t.errors;
        }
        return sum;
    }

private:
    // Last in, first out keeps the walk close to depth-first, which bounds
    // the number of folders held open to roughly depth times threads.
    bool take(Work &out)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!stack_.empty()) {
                out = std::move(stack_.back());
                stack_.pop_back();
                ++busy_;
                return true;
            }
            if (busy_ == 0)
                return false;
            wake_.wait(lock);
        }
    }

    void give(Work work)
    {
        {
            std::lock_guard lock(mutex_);
            stack_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

    void finished()
    {
        bool allDone;
        {
            std::lock_guard lock(mutex_);
            --busy_;
            allDone = busy_ == 0 && stack_.empty();
        }
        if (allDone)
            wake_.notify_all();
    }

    void work(Totals &totals)
    {
        std::vector<char> buffer(64 * 1024);
        Work item;
        while (take(item)) {
            scan(item, buffer, totals);
            item = Work{};
            finished();
        }
    }

    void scan(Work &item, std::vector<char> &buffer, Totals &totals)
    {
        // Only the starting path may be a link; everything below is never followed.
        const int parentFd = item.parent ? item.parent->fd : AT_FDCWD;
        const int follow = item.parent ? O_NOFOLLOW : 0;
        const int fd = openat(parentFd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        item.parent.reset();
        if (fd < 0) {
            ++totals.errors;
            return;
        }
        auto folder = std::make_shared<OpenFolder>(fd);
        for (;;) {
            // Only 0 marks the end of the folder: the kernel cuts a read short
            // whenever a signal is pending, so a short read says nothing.
            const long got = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ++totals.errors;
                return;
            }
            if (got == 0)
                return;
            for (long offset = 0; offset < got;) {
                const auto *entry = reinterpret_cast<const LinuxDirent64 *>(buffer.data() + offset);
                offset += entry->d_reclen;
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    ++totals.errors;
                    continue;
                }
                ++totals.entries;
                totals.bytes += uint64_t(st.st_size);
                if (S_ISDIR(st.st_mode) && st.st_dev == device_)
                    give(Work{folder, name});
            }
        }
    }

    const dev_t device_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Work> stack_;
    unsigned busy_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH [THREADS=2]\n", argv[0]);
        return 2;
    }
    unsigned threads = 2;
    if (argc == 3) {
        char *end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || value < 1 || value > 256) {
            std::fprintf(stderr, "floor_walk: THREADS must be between 1 and 256\n");
            return 2;
        }
        threads = unsigned(value);
    }

    struct stat rootStat;
    if (stat(argv[1], &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        std::fprintf(stderr, "floor_walk: %s is not a readable folder\n", argv[1]);
        return 2;
    }

    // Wide, deep trees on many threads can hold more folders open than the
    // usual soft limit of 1024 allows.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    Walker walker(argv[1], rootStat.st_dev);
    const Totals totals = walker.run(threads);
    std::printf("entries %" PRIu64 " bytes %" PRIu64 " errors %" PRIu64 "\n", totals.entries, totals.bytes,
                totals.errors);
    return totals.errors == 0 ? 0 : 1;
}
