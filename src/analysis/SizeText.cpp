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

constexpr TByteCount kDoubleLimit = TByteCount{1} << 63;

// From 2^63 bytes on, the double no longer holds the count's digits; one
// decimal of count / 10^9 rounded half up is worked out exactly instead. At
// that size both ways give the same text (9223372036.9G), so the texts stay in
// order across the seam.
std::string FormatGigaExact(TByteCount count) {
    constexpr TByteCount kTenth = 100000000; // bytes in a tenth of a G
    TByteCount tenths = count / kTenth;
    if (count % kTenth >= kTenth / 2)
        ++tenths; // cannot wrap: count / 10^8 is far below 2^128 - 1
    std::string text = ToDecimal(tenths / 10);
    text += '.';
    text += static_cast<char>('0' + static_cast<int>(tenths % 10));
    text += 'G';
    return text;
}

constexpr std::uint64_t kLinearKeyLimit = std::uint64_t{10} << 31;

} // namespace

std::string FormatSize(TByteCount count) {
    if (count < 1000)
        return std::to_string(static_cast<std::uint64_t>(count));
    if (count < 2000000)
        return std::to_string(static_cast<std::uint64_t>(count / 1000)) + 'k';
    if (count < 2000000000)
        return std::to_string(static_cast<std::uint64_t>(count / 1000000)) + 'M';
    if (count < kDoubleLimit)
        return FormatGiga(static_cast<std::int64_t>(count));
    return FormatGigaExact(count);
}

std::uint32_t SizeKey(TByteCount count) {
    if (count < kLinearKeyLimit)
        return static_cast<std::uint32_t>(count / 10);
    const TByteCount tens = count / 10; // >= 2^31
    if (tens >> 63 != 0)
        return UINT32_MAX; // past what five bits of magnitude can say
    const auto narrow = static_cast<std::uint64_t>(tens);
    const int width = std::bit_width(narrow); // 32 .. 63
    const auto magnitude = static_cast<std::uint32_t>(width - 32);
    const auto mantissa = static_cast<std::uint32_t>((narrow >> (width - 27)) & ((1u << 26) - 1));
    return 0x80000000u | (magnitude << 26) | mantissa;
}
