#include "analysis/TimeText.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <time.h>

std::string FormatModifiedTime(std::int64_t seconds) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max())
        return {};
    const auto when = static_cast<std::time_t>(seconds);
    // localtime_r rather than localtime: the latter hands out one shared
    // result and reads the time zone afresh on every call (a file status call
    // each time when TZ is not set), which a million rows feel. The zone is
    // read once, and again whenever someone calls tzset().
    static std::once_flag s_zoneRead;
    std::call_once(s_zoneRead, [] { tzset(); });
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return {};
    if (local.tm_mon < 0 || local.tm_mon > 11)
        return {};
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%02d/%s/%04lld %02d:%02d:%02d", local.tm_mday,
                                kMonths[local.tm_mon], static_cast<long long>(local.tm_year) + 1900,
                                local.tm_hour, local.tm_min, local.tm_sec);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text)
        return {};
    return std::string(text, static_cast<std::size_t>(n));
}
