/*
 * Pins the rounding rules of the progress arithmetic: where halves and near-halves fall, how
 * almost-whole numbers snap, and what unknown totals, zero maximums and out-of-range values give.
 */
#include "update/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lunvexa {
namespace {

// The 1e-12 nudge draws the line between 0.49999999999, which still gives 0, and 0.4999999999995,
// which gives 1. -0.4 keeps its sign as -0.0, and NaN and infinity pass through.
TEST(RoundNumber, HalvesGoAwayFromZeroAfterTheSmallNudge) {
    const struct {
        double x, expected;
    } cases[] = {
        {0.0, 0.0},           {0.4, 0.0},
        {0.5, 1.0},           {1.5, 2.0},
        {2.5, 3.0},           {-2.5, -3.0},
        {-0.4, -0.0},         {99.5, 100.0},
        {99.49, 99.0},        {0.4999999999995, 1.0},  // the nudge of 1e-12 lifts it to a half
        {0.49999999999, 0.0}, {1e15 + 0.5, 1e15 + 1.0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundNumber(c.x), c.expected) << c.x;
    EXPECT_TRUE(std::signbit(RoundNumber(-0.4)));
    EXPECT_TRUE(std::isnan(RoundNumber(std::nan(""))));
    EXPECT_EQ(RoundNumber(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
}

// 0.999999999999 sits at the snap limit, not above it, so it floors to 0. 1e12 lies beyond the
// 32-bit range and clamps to its maximum.
TEST(IntegerPart, SnapsAlmostWholeNumbersThenRoundsDown) {
    const struct {
        double x;
        std::int32_t expected;
    } cases[] = {
        {0.0, 0},
        {2.5, 2},
        {28.999999999999996, 29},
        {29.0 / 100.0 * 100.0, 29},
        {0.9999999999995, 1},
        {0.999999999999, 0},
        {-1.5, -2},
        {-2.9999999999999, -3},
        {100.0, 100},
        {1e12, std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(IntegerPart(c.x), c.expected) << c.x;
    EXPECT_EQ(IntegerPart(std::nan("")), 0);
}

// 995 of 1000 is 99.5 and rounds up to 100, while 994 stays at 99. A total of 0 gives 0 whether or
// not anything is done.
TEST(UpdateProgress, BarPositionFromTheCounts) {
    const struct {
        std::int32_t done;
        double total;
        int position;
    } cases[] = {
        {0, 0.0, 0},     // before the size is known: 0/0
        {4096, 0.0, 0},  // data before the size: no finite quotient
        {0, 10000.0, 0},
        {2500, 10000.0, 25},
        {9950, 10000.0, 100},
        {995, 1000.0, 100},
        {994, 1000.0, 99},
        {1000, 1000.0, 100},
        {29, 100.0, 29},
        {std::numeric_limits<std::int32_t>::max(), 1.0, std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressFromCounts(c.done, c.total), c.position) << c.done << "/" << c.total;
}

// A position above the maximum is shown as it is, and a maximum of 0 shows 0%.
TEST(UpdateProgress, LabelShowsThePercentageOfTheStoredPosition) {
    const struct {
        int position, maximum;
        const char* label;
    } cases[] = {
        {0, 100, "正在更新0%"},     {25, 100, "正在更新25%"},       {29, 100, "正在更新29%"},
        {100, 100, "正在更新100%"}, {32767, 100, "正在更新32767%"}, {5, 0, "正在更新0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLabel(c.position, c.maximum), c.label) << c.position;
}

}  // namespace
}  // namespace lunvexa
