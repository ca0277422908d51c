/*
 * Plans a download's parts and paces each connection. SplitIntoParts cuts [0, total) into
 * contiguous spans, one per connection. Pacer::Allowance gives one connection its share of a
 * per-second limit; the caller reports what it received through Count. FolderOf and NumberedName
 * walk a path by whole characters through CharacterBytes, so a byte inside a multibyte character
 * is never taken for a slash, backslash or dot.
 */
#include "transfer/parts.h"

#include <algorithm>
#include <string>

namespace lunvexa {

std::vector<PartSpan> SplitIntoParts(std::int64_t total, int connections) {
    if (total <= 0) return {};
    // The connection count is held to 1..kMostConnections, and a file under kSmallestSplitFile
    // bytes gets one part.
    std::int64_t n = std::clamp(connections, 1, kMostConnections);
    if (total < kSmallestSplitFile) n = 1;
    std::vector<PartSpan> parts;
    // The first extra parts get one byte more: 100003 bytes over 4 gives 25001, 25001, 25001 and
    // 25000.
    std::int64_t size = total / n, extra = total % n, at = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t end = at + size + (i < extra ? 1 : 0);
        parts.push_back({at, end});
        at = end;
    }
    return parts;
}

std::int64_t Pacer::Allowance(std::int64_t limitPerSecond, int runningConnections,
                              std::int64_t nowMs, std::int64_t* waitMs) {
    // A new window starts on the first call, after a full second, or when the clock runs
    // backwards, and its count starts again from 0.
    if (windowStart_ < 0 || nowMs - windowStart_ >= 1000 || nowMs < windowStart_) {
        windowStart_ = nowMs;
        used_ = 0;
    }
    // The limit is shared evenly among running connections, at least 1 byte each: 1000000 over 4
    // gives 250000 a window.
    std::int64_t share = limitPerSecond / std::max(runningConnections, 1);
    if (share < 1) share = 1;
    // What is left of the share is granted; once it is used up, the wait runs to the end of the
    // window.
    if (used_ < share) return share - used_;
    *waitMs = windowStart_ + 1000 - nowMs;
    return 0;
}

namespace {

// Bytes of the character at i: a whole UTF-8 sequence, else (for a byte from
// 0x80 that starts none) a GBK pair, whose second byte may be a backslash.
std::size_t CharacterBytes(const Text& path, std::size_t i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x80) return 1;
    // Lead bytes C2..DF, E0..EF and F0..F4 start sequences of 2, 3 and 4 bytes; any other byte
    // from 0x80 is taken as the first of a two-byte pair.
    const std::size_t trail = c >= 0xC2 && c <= 0xDF   ? 1
                              : c >= 0xE0 && c <= 0xEF ? 2
                              : c >= 0xF0 && c <= 0xF4 ? 3
                                                       : 0;
    // A sequence cut short by the end of the text, or with a byte that is not a continuation, is
    // also treated as a two-byte pair.
    if (trail == 0 || i + trail >= path.size()) return 2;
    for (std::size_t k = 1; k <= trail; ++k)
        if ((static_cast<unsigned char>(path[i + k]) & 0xC0) != 0x80) return 2;
    return trail + 1;
}

}  // namespace

Text FolderOf(const Text& path) {
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) {
            i += CharacterBytes(path, i);
            continue;
        }
        if (c == '/' || c == '\\') nameStart = i + 1;
        ++i;
    }
    // "C:\dir\UP.tmp" gives "C:\dir\"; a bare name gives empty.
    return path.substr(0, nameStart);
}

Text NumberedName(const Text& path, int n) {
    std::size_t nameStart = 0, dot = Text::npos;
    for (std::size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x80) {
            i += CharacterBytes(path, i);
            continue;
        }
        if (c == '/' || c == '\\') {
            nameStart = i + 1;
            dot = Text::npos;
        } else if (c == '.' && i > nameStart) {
            dot = i;
        }
        ++i;
    }
    std::size_t at = dot == Text::npos ? path.size() : dot;
    return path.substr(0, at) + "(" + std::to_string(n) + ")" + path.substr(at);
}

}  // namespace lunvexa
