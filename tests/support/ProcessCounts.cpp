/*
 * Counts entries of /proc/self/fd and /proc/self/task, skipping names starting with '.', and finds
 * the descriptor numbers free for a limit.
 */
#include "ProcessCounts.h"

#include <dirent.h>

#include <cstdlib>
#include <set>

namespace {

int EntriesIn(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count;
}

} // namespace

int OpenDescriptorCount() {
    const int count = EntriesIn("/proc/self/fd");
    return count < 0 ? -1 : count - 1; // the one open to count them
}

int ThreadCount() {
    return EntriesIn("/proc/self/task");
}

long DescriptorLimitLeaving(int free) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    const int own = ::dirfd(dir);
    std::set<long> open;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            open.insert(std::strtol(entry->d_name, nullptr, 10));
    ::closedir(dir);
    // The listing's own descriptor closes with it, so it does not count as in use.
    open.erase(own);
    long limit = 0;
    // Counts free numbers upward from 0: with 0, 1, 2 and 5 open and free 2, the numbers 3 and 4
    // are free and the limit ends at 5.
    for (int left = free; left > 0; ++limit)
        if (!open.count(limit))
            --left;
    return limit;
}
