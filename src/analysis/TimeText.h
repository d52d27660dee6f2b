#pragma once

#include <cstdint>
#include <string>

// A last-write time (seconds since 1970 UTC) in local time as
// "07/Mar/2006 09:05:01": day, English month abbreviation whatever the
// locale, four-digit year, 24-hour time. Times before 1970 or far in the
// future are shown as they are; a time the C library cannot convert gives "".
std::string FormatModifiedTime(std::int64_t seconds);

// The same time in UTC as ISO 8601 "2006-03-07T09:05:01Z", for readers that
// parse dates. Pure arithmetic on the seconds, so any value is safe; a time
// outside the years 0000 to 9999, which this form cannot write without a
// sign and more digits that most readers refuse, gives "".
std::string FormatIsoTime(std::int64_t seconds);
