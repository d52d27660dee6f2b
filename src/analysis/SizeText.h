#pragma once

#include "analysis/ByteCount.h"

#include <cstdint>
#include <string>

// Size accounting: every entry takes its length plus one cluster on disk; a
// folder takes the total of everything beneath it (see CFolderWalker) plus one
// cluster. Sizes are exact 128-bit byte counts (TByteCount): nothing wraps.

// Short text of a size in powers of 1,000: "999", "1999k", "2M", "2.3G".
// The unit changes at 2,000 of the smaller unit; k and M truncate; G shows
// one decimal rounded half up: below 2^63 bytes on the exact value of the
// double product size * 1e-9 (2,250,000,000 -> "2.3G", 4,050,000,000 ->
// "4.0G", since that product is 4.0499...), from 2^63 on on the exact count
// (2^128 - 1 -> "340282366920938463463374607431.8G"). A larger size never
// gets a text that reads smaller. The text never depends on the process locale.
std::string FormatSize(TByteCount size);

// The 32-bit sort key of a row, from its size without the cluster the totals
// add; a listing puts larger keys first. Below 21,474,836,480 bytes it is
// size / 10 (so 1,001 and 1,009 share key 100, and 21,474,836,479 gives
// 2,147,483,647).
//
// Larger sizes no longer fit that scale. Rather than wrapping into small keys,
// they take the upper half of the 32-bit range: the top bit set, then five
// bits of binary magnitude and 26 bits of mantissa of size / 10. Every such
// key orders above all keys of smaller sizes and, among themselves, by size to
// within one part in 67 million. Sizes whose tenth no longer fits 63 bits
// (about 9.2 * 10^19 bytes and more) all take the largest key, 0xFFFFFFFF,
// so the order never goes backwards.
std::uint32_t SizeKey(TByteCount size);
