#pragma once

#include <cstdint>
#include <string>

// A last-write time (seconds since 1970 UTC) in local time as
// "07/Mar/2006 09:05:01": day, English month abbreviation whatever the
// locale, four-digit year, 24-hour time. Times before 1970 or far in the
// future are shown as they are; a time the C library cannot convert gives "".
std::string FormatModifiedTime(std::int64_t seconds);
