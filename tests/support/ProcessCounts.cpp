#include "ProcessCounts.h"

#include <dirent.h>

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
