/*
 * Turns update counts into a bar position, and a bar position into the label's percentage.
 * ProgressFromCounts rounds with RoundNumber, ProgressLabel floors with IntegerPart, and both end
 * in ToInt32, so a non-finite or huge value becomes 0 or a 32-bit bound.
 */
#include "update/progress.h"

#include <cmath>
#include <limits>

namespace lunvexa {
namespace {

// A value of no 32-bit meaning (not finite, or beyond the range) becomes 0 or
// the nearest bound rather than undefined behaviour.
std::int32_t ToInt32(double whole) {
    if (std::isnan(whole)) return 0;
    if (whole >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

}  // namespace

// Adds 1e-12, floors, and rounds a fraction of one half or more away from zero: 0.4999999999995
// gives 1. copysign keeps -0.4 at -0.0.
double RoundNumber(double x) {
    if (x == 0.0 || std::isnan(x)) return x;
    const double magnitude = std::fabs(x) + 0.000000000001;
    double whole = std::floor(magnitude);
    if (magnitude - whole >= 0.5) whole += 1.0;
    return std::copysign(whole, x);
}

std::int32_t IntegerPart(double x) {
    double whole;
    const double fraction = std::modf(x, &whole);
    // Snaps a value within 1e-12 of the next whole number away from zero: 28.999999999999996 gives
    // 29 and -2.9999999999999 gives -3.
    if (std::fabs(fraction) > 0.999999999999) x = whole + (x < 0 ? -1.0 : 1.0);
    return ToInt32(std::floor(x));
}

int ProgressFromCounts(std::int32_t done, double total) {
    const double rounded = RoundNumber(static_cast<double>(done) / total * 100.0);
    if (!std::isfinite(rounded)) return 0;
    return ToInt32(std::trunc(rounded));
}

Text ProgressLabel(int position, int maximum) {
    const double ratio = static_cast<double>(position) / static_cast<double>(maximum) * 100.0;
    const std::int32_t percent = std::isfinite(ratio) ? IntegerPart(ratio) : 0;
    return ConcatText("正在更新", NumberToText(percent), "%");
}

}  // namespace lunvexa
