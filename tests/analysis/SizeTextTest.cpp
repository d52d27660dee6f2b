#include "analysis/SizeText.h"
#include "analysis/SummaryLine.h"

#include "GermanLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A count from its decimal digits, for values past 64 bits.
TByteCount Count(const char* digits) {
    TByteCount count = 0;
    for (const char* d = digits; *d; ++d)
        count = count * 10 + static_cast<TByteCount>(*d - '0');
    return count;
}

constexpr TByteCount kMaxCount = ~TByteCount{0};
constexpr TByteCount kTwoTo63 = TByteCount{1} << 63;

struct SFormatCase {
    TByteCount size;
    const char* text;
};

const std::vector<SFormatCase> kFormatCases = {
    {0, "0"},
    {999, "999"},
    {1000, "1k"},
    {999999, "999k"},
    {1000000, "1000k"},
    {1999999, "1999k"},
    {2000000, "2M"},
    {1999999999, "1999M"},
    {2000000000, "2.0G"},
    {12345678901, "12.3G"},
    {2250000000, "2.3G"}, // an exact tie rounds up, not to even
    {2049999999, "2.0G"},
    {2050000000, "2.1G"},
    {999950000000, "1000.0G"},
    {1234567890123, "1234.6G"},
    // The double product of 4,050,000,000 and 1e-9 is 4.04999..., not a tie.
    {4050000000, "4.0G"},
    {4050000001, "4.1G"},
    {4149999999, "4.1G"},
    {std::numeric_limits<std::int64_t>::max(), "9223372036.9G"},
    // From 2^63 on the text comes from the exact count.
    {kTwoTo63, "9223372036.9G"},
    {kTwoTo63 + 1, "9223372036.9G"},
    {Count("18446744073709551615"), "18446744073.7G"},
    {Count("18446744073709551616"), "18446744073.7G"},
    {Count("100000000000000000000"), "100000000000.0G"},
    {Count("100000000000049999999"), "100000000000.0G"},
    {Count("100000000000050000000"), "100000000000.1G"}, // an exact tie rounds up
    {Count("123456789012345678901234567890"), "123456789012345678901.2G"},
    {kMaxCount, "340282366920938463463374607431.8G"},
};

// Orders two size texts as the sizes they stand for: unit first, then value.
bool TextBefore(const std::string& a, const std::string& b) {
    const auto rank = [](const std::string& t) {
        const char unit = t.back();
        return unit == 'G' ? 3 : unit == 'M' ? 2 : unit == 'k' ? 1 : 0;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    const std::string x = a.substr(0, a.find_first_not_of("0123456789"));
    const std::string y = b.substr(0, b.find_first_not_of("0123456789"));
    if (x.size() != y.size())
        return x.size() < y.size();
    return a < b; // same number of whole digits: the rest compares as text
}

// A larger size never shows a smaller text, across every unit change and
// across the seam at 2^63 where the G text stops using a double.
TEST(SizeTextTest, TextsStayInOrderUpToTheLargestCount) {
    std::vector<TByteCount> sizes;
    for (const auto& c : kFormatCases)
        sizes.push_back(c.size);
    for (int bits = 1; bits < 128; ++bits) {
        const TByteCount power = TByteCount{1} << bits;
        sizes.push_back(power - 1);
        sizes.push_back(power);
        sizes.push_back(power + power / 3);
    }
    for (TByteCount near = kTwoTo63 - 3000; near < kTwoTo63 + 3000; near += 100)
        sizes.push_back(near);
    std::sort(sizes.begin(), sizes.end());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        const std::string a = FormatSize(sizes[i]);
        const std::string b = FormatSize(sizes[i + 1]);
        EXPECT_FALSE(TextBefore(b, a)) << a << " then " << b;
    }
}

TEST(SizeTextTest, FormatSizeFollowsTheTable) {
    for (const auto& c : kFormatCases)
        EXPECT_EQ(FormatSize(c.size), c.text) << "size: " << ToDecimal(c.size);
}

// Restores the "C" locale however the test ends.
class CLocaleScope {
  public:
    CLocaleScope() = default;
    ~CLocaleScope() { std::setlocale(LC_ALL, "C"); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;
};

// A locale with a decimal comma would turn "2.3G" into "2,3G" if the text
// went through printf.
TEST(SizeTextTest, FormatSizeIgnoresTheLocale) {
    const CLocaleScope restore;
    const std::string german = GermanLocale();
    if (german.empty() || std::setlocale(LC_ALL, german.c_str()) == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma can be loaded";
    for (const auto& c : kFormatCases)
        EXPECT_EQ(FormatSize(c.size), c.text) << "size: " << ToDecimal(c.size);
}

TEST(SizeTextTest, SizeKeyIsATenthBelowTheLinearLimit) {
    const std::vector<std::pair<TByteCount, std::uint32_t>> cases = {
        {0, 0}, {9, 0}, {10, 1}, {1001, 100}, {1009, 100}, {21474836479, 2147483647},
    };
    for (const auto& [size, key] : cases)
        EXPECT_EQ(SizeKey(size), key) << "size: " << ToDecimal(size);
}

// Past what the key can tell apart, every size takes the largest key: never
// one that sorts below a smaller size.
TEST(SizeTextTest, SizeKeySaturatesAtTheLargestKey) {
    const TByteCount lastInLayout = (TByteCount{1} << 63) * 10 - 1; // tenth just below 2^63
    EXPECT_GT(SizeKey(lastInLayout), SizeKey(kTwoTo63));
    EXPECT_GT(SizeKey(kTwoTo63 * 2), SizeKey(kTwoTo63));
    for (const TByteCount size : {lastInLayout + 1, Count("1000000000000000000000"), kMaxCount})
        EXPECT_EQ(SizeKey(size), UINT32_MAX);
    std::vector<TByteCount> sizes;
    for (int bits = 0; bits < 128; ++bits) {
        sizes.push_back((TByteCount{1} << bits) - 1);
        sizes.push_back(TByteCount{1} << bits);
    }
    sizes.push_back(kMaxCount);
    std::sort(sizes.begin(), sizes.end());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_LE(SizeKey(sizes[i]), SizeKey(sizes[i + 1])) << "at bit " << i / 2;
}

bool LargerFirst(std::int64_t a, std::int64_t b) {
    return SizeKey(a) > SizeKey(b);
}

// Sizes of 10 * 2^31 bytes and more do not fit a tenth in 31 bits; they must
// neither wrap below small sizes nor collapse onto one key.
TEST(SizeTextTest, HugeSizesSortAboveSmallerOnes) {
    const std::vector<std::int64_t> sizes = {
        0,
        5,
        21474836479,
        21474836480,
        30000000000,
        2000000000000,
        std::int64_t{1} << 62,
        std::numeric_limits<std::int64_t>::max(),
        1000000000000000,
    };
    std::vector<std::int64_t> byKey = sizes;
    std::shuffle(byKey.begin(), byKey.end(), std::mt19937(7));
    std::stable_sort(byKey.begin(), byKey.end(), LargerFirst);
    // Only sizes in the same tenth (0 and 5 here) may come out of size order.
    for (std::size_t i = 0; i + 1 < byKey.size(); ++i) {
        if (byKey[i] < byKey[i + 1]) {
            EXPECT_EQ(byKey[i] / 10, byKey[i + 1] / 10) << byKey[i] << " sorts before " << byKey[i + 1];
        }
    }

    std::vector<std::int64_t> bySize = sizes;
    std::sort(bySize.begin(), bySize.end(), std::greater<>());
    for (std::size_t i = 0; i + 1 < bySize.size(); ++i) {
        if (bySize[i] / 10 != bySize[i + 1] / 10) {
            EXPECT_GT(SizeKey(bySize[i]), SizeKey(bySize[i + 1]))
                << bySize[i] << " does not sort before " << bySize[i + 1];
        }
    }
}

TEST(SizeTextTest, HugeSizesThatDifferKeepDifferentKeys) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> pairs = {
        {30000000000, 31000000000},
        {21474836480, 21474836480 + 10000},
        {2000000000000, 2000001000000},
        {std::int64_t{1} << 62, (std::int64_t{1} << 62) + (std::int64_t{1} << 40)},
    };
    for (const auto& [smaller, larger] : pairs) {
        EXPECT_NE(SizeKey(smaller), SizeKey(larger)) << smaller << " vs " << larger;
        EXPECT_LT(SizeKey(smaller), SizeKey(larger)) << smaller << " vs " << larger;
    }
}

// Across the whole range, a larger size never gets a key that sorts it below a
// smaller one, and sizes one part in ten million apart are told apart.
TEST(SizeTextTest, KeyOrderAgreesWithSizeOrderAcrossTheRange) {
    std::mt19937_64 random(20240611);
    std::vector<std::int64_t> sizes;
    for (int bits = 1; bits < 63; ++bits) {
        const std::int64_t power = std::int64_t{1} << bits;
        sizes.push_back(power - 1);
        sizes.push_back(power);
        for (int i = 0; i < 20; ++i)
            sizes.push_back(power + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(power)));
    }
    sizes.push_back(std::numeric_limits<std::int64_t>::max());
    std::sort(sizes.begin(), sizes.end());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        const std::int64_t a = sizes[i];
        const std::int64_t b = sizes[i + 1];
        EXPECT_LE(SizeKey(a), SizeKey(b)) << a << " sorts before " << b;
        if (a >= 21474836480 && b - a > a / 10000000) {
            EXPECT_NE(SizeKey(a), SizeKey(b)) << a << " and " << b << " share a key";
        }
    }
}

class CFixedDisk : public IDiskQuery {
  public:
    explicit CFixedDisk(std::optional<SDiskSpace> space) : m_space(std::move(space)) {}
    std::optional<SDiskSpace> QueryDisk(const std::string&) const override { return m_space; }

  private:
    std::optional<SDiskSpace> m_space;
};

TEST(SizeTextTest, SummaryLineShowsTotalCountAndFreeSpace) {
    const CFixedDisk disk(SDiskSpace{4096, 12345679872, "/home"});
    EXPECT_EQ(
        FormatSummary(kMaxCount, 3, "/home/ann/", 4096, disk),
        "340282366920938463463374607431.8G in 3 files / 12.3G free on drive /home  [cluster size=4096]");
    EXPECT_EQ(FormatSummary(16484, 2, "/home/ann/", 4096, disk),
              "16k in 2 files / 12.3G free on drive /home  [cluster size=4096]");

    const CFixedDisk bigFree(SDiskSpace{4096, 50000003072, "/"});
    EXPECT_EQ(FormatSummary(0, 1, "/", 512, bigFree),
              "0 in 1 files / 50.0G free on drive /  [cluster size=512]");

    const CFixedDisk none(std::nullopt);
    EXPECT_EQ(FormatSummary(0, 0, "/gone/", 1024, none), "0 in 0 files / Unavailable");
}

// The count shows as its low 32 bits read as a signed number.
TEST(SizeTextTest, SummaryCountWrapsAtThirtyTwoBits) {
    const CFixedDisk none(std::nullopt);
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {1, " in 1 files"},
        {2147483647, " in 2147483647 files"},
        {2147483648, " in -2147483648 files"},
        {std::uint64_t{1} << 32, " in 0 files"},
        {(std::uint64_t{1} << 32) + 7, " in 7 files"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(FormatSummary(1000, count, "/", 1024, none), "1k" + text + " / Unavailable")
            << "count " << count;
}

} // namespace
