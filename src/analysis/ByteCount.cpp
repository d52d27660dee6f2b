/*
 * Formats a 128-bit byte count as decimal text, which std::to_string cannot take.
 */
#include "analysis/ByteCount.h"

#include <algorithm>

std::string ToDecimal(TByteCount count) {
    std::string digits;
    // The do-while runs at least once, so a count of 0 still yields "0".
    do {
        digits += static_cast<char>('0' + static_cast<int>(count % 10));
        count /= 10;
    } while (count != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}
