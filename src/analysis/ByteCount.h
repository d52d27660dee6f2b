#pragma once

#include <cstdint>
#include <string>

// A count of bytes on disk that cannot wrap. One file may be 2^63-1 bytes long
// (a sparse file any user can make), and a folder may hold many of them, so
// totals are kept in 128 bits: enough for 2^64 entries of the largest length.
__extension__ typedef unsigned __int128 TByteCount;

// The exact decimal digits of a count ("0", "18446744073709551616").
std::string ToDecimal(TByteCount count);
