#include "analysis/SizeText.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// One decimal of v * 1e-9 rounded half up on the double's exact value. printf
// would round an exact tie to even ("2.2G" for 2,250,000,000) and follows the
// locale's decimal point, so the digits are worked out in integers.
std::string FormatGiga(std::int64_t size) {
    const double value = static_cast<double>(size) * 1e-9;
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    // value == mantissa * 2^shift exactly, with a 53-bit integer mantissa.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = exponent - 53;
    std::uint64_t tenths = 0;
    if (shift >= 0) {
        tenths = (mantissa << shift) * 10;
    } else {
        // floor(value * 10 + 0.5) = (mantissa * 20 + 2^-shift) >> (1 - shift).
        // value stays below 2^34 for any 63-bit size, so shift <= -19 and the
        // sum stays below 2^59.
        tenths = (mantissa * 20 + (std::uint64_t{1} << -shift)) >> (1 - shift);
    }
    std::string text = std::to_string(tenths / 10);
    text += '.';
    text += static_cast<char>('0' + tenths % 10);
    text += 'G';
    return text;
}

constexpr std::int64_t kLinearKeyLimit = std::int64_t{10} * (std::int64_t{1} << 31);

} // namespace

std::string FormatSize(TByteCount count) {
    // Interim: counts beyond 63 bits show as the largest 63-bit size.
    const auto size = static_cast<std::int64_t>(count > TByteCount{INT64_MAX} ? TByteCount{INT64_MAX} : count);
    if (size < 1000)
        return std::to_string(size);
    if (size < 2000000)
        return std::to_string(size / 1000) + 'k';
    if (size < 2000000000)
        return std::to_string(size / 1000000) + 'M';
    return FormatGiga(size);
}

std::int32_t SizeKey(TByteCount count) {
    const auto size = static_cast<std::int64_t>(count > TByteCount{INT64_MAX} ? TByteCount{INT64_MAX} : count);
    if (size < kLinearKeyLimit)
        return static_cast<std::int32_t>(size / 10);
    const auto tens = static_cast<std::uint64_t>(size / 10); // >= 2^31
    const int width = std::bit_width(tens);                  // 32 .. 60
    const auto magnitude = static_cast<std::uint32_t>(width - 32);
    const auto mantissa = static_cast<std::uint32_t>((tens >> (width - 27)) & ((1u << 26) - 1));
    const std::uint32_t key = 0x80000000u | (magnitude << 26) | mantissa;
    return static_cast<std::int32_t>(key);
}

int CompareSizeKeys(std::intptr_t key1, std::intptr_t key2, std::intptr_t sortParam) {
    const auto a = static_cast<std::uint32_t>(key1);
    const auto b = static_cast<std::uint32_t>(key2);
    const int r = a < b ? -1 : (a > b ? 1 : 0);
    return sortParam != 0 ? r : -r;
}
