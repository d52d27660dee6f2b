/*
 * Checks the tuner that sets a walk's target concurrency from the bytes read from storage in each
 * stretch, and the helpers that supply its figures. Each table case builds a tuner whose callback
 * records every target it hands over, feeds the stretches to Tune in order, then checks both
 * Target() and the recorded sequence. Separate tests cover the two trailing constructor flags, a
 * core count above the maximum, parsing a read_bytes line out of an io text, and UsableCores.
 */
#include "platform/internal/ConcurrencyTuner.h"
#include "platform/ProcessLimits.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// kCores sits below kMaximum so that widening shows up as a change of target.
constexpr unsigned kCores = 2;
constexpr unsigned kMaximum = 8;

struct STuningCase {
    const char* name;
    // A nullopt entry stands for a stretch whose read count is unknown; the last case shows the
    // tuner treats it as a read.
    std::vector<std::optional<std::uint64_t>> stretches; // bytes read in each stretch
    unsigned target;                                     // target after them
};

// A walk starts narrow, widens on the first read from storage, and narrows
// only after several quiet stretches in a row, so one pause of a slow disk
// does not throw away the requests in flight.
const STuningCase kTuningCases[] = {
    {"starts at the cores", {}, kCores},
    {"stays narrow while nothing is read", {0, 0, 0, 0}, kCores},
    {"widens on the first read", {0, 4096}, kMaximum},
    {"one quiet stretch keeps it wide", {4096, 0}, kMaximum},
    {"two quiet stretches keep it wide", {4096, 0, 0}, kMaximum},
    {"three quiet stretches narrow it", {4096, 0, 0, 0}, kCores},
    {"a read between quiet stretches starts the count again", {4096, 0, 0, 8192, 0, 0}, kMaximum},
    {"not knowing widens", {std::nullopt}, kMaximum},
};

TEST(ConcurrencyTunerTest, FollowsReadsFromStorage) {
    for (const STuningCase& c : kTuningCases) {
        std::vector<unsigned> applied;
        // Even with no stretches the callback must already have received kCores, because
        // applied.front() is checked in every case.
        CConcurrencyTuner tuner(kCores, kMaximum, [&](unsigned target) { applied.push_back(target); });
        for (const auto& stretch : c.stretches)
            tuner.Tune(stretch);
        EXPECT_EQ(tuner.Target(), c.target) << c.name;
        ASSERT_FALSE(applied.empty()) << c.name;
        EXPECT_EQ(applied.front(), kCores) << c.name << ": the first target is handed over at once";
        EXPECT_EQ(applied.back(), c.target) << c.name;
        // For {4096, 0} the record must be {2, 8}, not {2, 8, 8}: a stretch that leaves the target
        // unchanged hands nothing over.
        for (std::size_t i = 1; i < applied.size(); ++i)
            EXPECT_NE(applied[i], applied[i - 1]) << c.name << ": only changes are handed over";
    }
}

TEST(ConcurrencyTunerTest, ARotatingDiskIsReadOnOneThreadAndTheCacheAtTheCores) {
    // With these two trailing flags a read narrows the target to 1 instead of widening it, an
    // unknown stretch keeps it at 1, and three quiet stretches bring it back to kCores.
    CConcurrencyTuner tuner(kCores, kMaximum, {}, false, true);
    EXPECT_EQ(tuner.Target(), kCores);
    tuner.Tune(4096);
    EXPECT_EQ(tuner.Target(), 1u);
    tuner.Tune(std::nullopt);
    EXPECT_EQ(tuner.Target(), 1u);
    tuner.Tune(0);
    tuner.Tune(0);
    tuner.Tune(0);
    EXPECT_EQ(tuner.Target(), kCores);
}

TEST(ConcurrencyTunerTest, CoresNeverExceedTheMaximum) {
    // Cores of 16 against a maximum of 4 clamp the target to 4 from the start, and quiet stretches
    // narrow it no further than that clamp.
    CConcurrencyTuner tuner(16, 4, {});
    EXPECT_EQ(tuner.Target(), 4u);
    tuner.Tune(0);
    tuner.Tune(0);
    tuner.Tune(0);
    EXPECT_EQ(tuner.Target(), 4u);
}

TEST(ConcurrencyTunerTest, ReadsTheReadBytesLineOnly) {
    const std::string io = "rchar: 123\nwchar: 7\nsyscr: 1\nsyscw: 1\nread_bytes: 40960\n"
                           "write_bytes: 0\ncancelled_write_bytes: 99\n";
    EXPECT_EQ(ParseReadBytes(io), std::optional<std::uint64_t>(40960));
    EXPECT_EQ(ParseReadBytes("read_bytes: 5\n"), std::optional<std::uint64_t>(5));
    // This line contains "read_bytes: 5" inside a longer key, so a match has to begin at the start
    // of the line.
    EXPECT_EQ(ParseReadBytes("cancelled_read_bytes: 5\n"), std::nullopt);
    EXPECT_EQ(ParseReadBytes("rchar: 1\n"), std::nullopt);
    // A value that is not a number gives nullopt rather than zero.
    EXPECT_EQ(ParseReadBytes("read_bytes: x\n"), std::nullopt);
    EXPECT_EQ(ParseReadBytes(""), std::nullopt);
}

TEST(ConcurrencyTunerTest, UsableCoresIsAtLeastOne) {
    EXPECT_GE(UsableCores(), 1u);
}

} // namespace
