/*
 * Reads what the process may use: raises its open-descriptor soft limit to the hard one and counts
 * the processors its affinity set allows.
 */
#include "platform/ProcessLimits.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

void RaiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when unknown, so the max keeps the count at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}
