// The arithmetic of the update progress display.
#pragma once

#include <cstdint>

#include "foundation/text.h"

namespace lunvexa {

// The bar position for a done count and a total size; 0 while the total is
// unknown (the quotient is then no finite number).
int ProgressFromCounts(std::int32_t done, double total);

// "正在更新" with the percentage a bar position stands for, and "%".
Text ProgressLabel(int position, int maximum);

double RoundNumber(double x);
std::int32_t IntegerPart(double x);

}  // namespace lunvexa
