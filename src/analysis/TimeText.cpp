#include "analysis/TimeText.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>

std::string FormatModifiedTime(std::int64_t seconds) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (seconds < std::numeric_limits<std::time_t>::min() ||
        seconds > std::numeric_limits<std::time_t>::max())
        return {};
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    {
        // std::localtime hands out one shared result; copy it under a lock so
        // that callers on other threads cannot overwrite it meanwhile.
        static std::mutex s_lock;
        const std::lock_guard<std::mutex> guard(s_lock);
        const std::tm* shared = std::localtime(&when);
        if (shared == nullptr)
            return {};
        local = *shared;
    }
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
