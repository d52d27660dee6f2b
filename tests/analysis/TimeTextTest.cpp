#include "analysis/TimeText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The ISO form is worked out from the seconds alone: the edges of the
// years it can write, the days either side of 1970, leap days, and the
// values a damaged scan file may hold.
TEST(TimeTextTest, IsoTimeIsUtcWithinTheYearsItCanWrite) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1141722301, "2006-03-07T09:05:01Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-86400, "1969-12-31T00:00:00Z"},
        {-86401, "1969-12-30T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {4107542400, "2100-03-01T00:00:00Z"}, // 2100 has no 29 February
        {2147483648, "2038-01-19T03:14:08Z"}, // past 32-bit time
        {-62167219200, "0000-01-01T00:00:00Z"},
        {-62162035201, "0000-02-29T23:59:59Z"}, // year 0 is a leap year
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62167219201, ""},
        {253402300800, ""},
        {std::numeric_limits<std::int64_t>::max(), ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
    };
    for (const auto& item : cases)
        EXPECT_EQ(FormatIsoTime(item.seconds), item.text) << item.seconds;
}

} // namespace
