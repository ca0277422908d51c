// The progress display of lunvexa-get.
#pragma once

#include <cstdint>
#include <string>

namespace lunvexa {

struct ProgressFigures {
    std::int64_t done = 0;
    std::int64_t total = 0;  // 0 while unknown
    double bytesPerSecond = 0;
};

// "1.5 MiB", "812 B"
std::string HumanBytes(double bytes);
// "0:07", "1:02:03"; "--:--" when it cannot be told
std::string HumanDuration(double seconds);

// A bar of width characters for a terminal line.
std::string ProgressBarLine(const ProgressFigures& f, int width);
// One plain line for a log.
std::string ProgressPlainLine(const ProgressFigures& f);

}  // namespace lunvexa
