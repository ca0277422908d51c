/*
 * Turns ProgressFigures into text: sizes in binary units, durations as clock time, and either a
 * bar line sized to a terminal width or a plain log line. Percent and TimeLeft give 0 and "--:--"
 * while the total is unknown. TimeLeft also gives "--:--" while the speed is 0.
 */
#include "transfer/progress_line.h"

#include <cmath>
#include <cstdio>

namespace lunvexa {
namespace {

std::string Format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

int Percent(const ProgressFigures& f) {
    if (f.total <= 0) return 0;
    // Integer division rounds down, so 100% shows only once done reaches total.
    return static_cast<int>(f.done * 100 / f.total);
}

std::string TimeLeft(const ProgressFigures& f) {
    if (f.total <= 0 || f.bytesPerSecond <= 0) return HumanDuration(-1);
    return HumanDuration(static_cast<double>(f.total - f.done) / f.bytesPerSecond);
}

}  // namespace

std::string HumanBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Divides by 1024 until below 1024, stopping at TiB: 1536 gives "1.5 KiB", 812 gives "812 B".
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0) return Format("%.0f B", bytes);
    return Format("%.1f ", bytes) + units[unit];
}

std::string HumanDuration(double seconds) {
    // The negated test also catches NaN; anything beyond 99 hours is shown as unknown.
    if (!(seconds >= 0) || seconds > 99 * 3600.0) return "--:--";
    long s = std::lround(seconds);
    char text[32];
    // Hours appear only from an hour up: 3723 seconds gives "1:02:03", 62 gives "1:02".
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string ProgressBarLine(const ProgressFigures& f, int width) {
    std::string tail = " ";
    tail.append(std::to_string(Percent(f))).append("%  ").append(HumanBytes(f.bytesPerSecond));
    tail.append("/s  ").append(TimeLeft(f)).append(" left");
    // The bar takes what width leaves after the tail and the two brackets, at least 10: width 80
    // with a 30-character tail gives 48, half done fills 24.
    int bar = width - static_cast<int>(tail.size()) - 2;
    if (bar < 10) bar = 10;
    int filled = f.total > 0 ? static_cast<int>(f.done * bar / f.total) : 0;
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar - filled), ' ');
    return line.append("]").append(tail);
}

std::string ProgressPlainLine(const ProgressFigures& f) {
    std::string of = f.total > 0 ? " of " + HumanBytes(static_cast<double>(f.total)) : "";
    return std::to_string(Percent(f)) + "% " + HumanBytes(static_cast<double>(f.done)) + of + ", " +
           HumanBytes(f.bytesPerSecond) + "/s, " + TimeLeft(f) + " left";
}

}  // namespace lunvexa
