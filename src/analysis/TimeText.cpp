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

std::string FormatIsoTime(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86400;
    // Floor division, so that times before 1970 fall on the day they belong to.
    std::int64_t days = seconds / kDay;
    std::int64_t within = seconds % kDay;
    if (within < 0) {
        within += kDay;
        --days;
    }
    // 0000-01-01 is 719528 days before 1970-01-01 and 9999-12-31 2932896
    // days after it; checked first, so the arithmetic below cannot overflow.
    if (days < -719528 || days > 2932896)
        return {};
    // Days to a civil date in the proleptic Gregorian calendar, counted in
    // eras of 400 years from 0000-03-01 (H. Hinnant's days_from_civil inverse).
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153; // from March
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return {};
    char text[32];
    const int n = std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
        static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(within / 3600),
        static_cast<long long>(within % 3600 / 60), static_cast<long long>(within % 60));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text)
        return {};
    return std::string(text, static_cast<std::size_t>(n));
}
