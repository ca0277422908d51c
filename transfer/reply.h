// The head of a reply: status line and the header lines the engine reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;  // empty for "*"
};

struct ReplyHead {
    int status = 0;
    std::optional<std::int64_t> contentLength;  // empty when absent, unreadable or chunked
    std::optional<ContentRange> contentRange;
    std::optional<Text> location;
    std::optional<Text> setCookie;  // the first Set-Cookie value
    // What tells one version of the file from another, at most kMostValidatorBytes each.
    std::optional<Text> etag;
    std::optional<Text> lastModified;
    bool chunked = false;  // a Transfer-Encoding other than identity
};

inline constexpr std::size_t kMostValidatorBytes = 256;

// Bytes up to and including the empty line that ends the head, or 0 when
// the head is not complete yet.
std::size_t HeadLength(std::string_view data);

// HeadLength for data that only grows between calls. scanned (0 at first)
// keeps how far the search has got, so that a byte is not looked at again
// on every read.
std::size_t HeadLengthSoFar(std::string_view data, std::size_t& scanned);

// Empty when the status line is not an HTTP one.
std::optional<ReplyHead> ParseReplyHead(std::string_view head);

// What a reply body holds, given the request's start and, once known, the
// file's length.
struct BodySpan {
    enum Kind { Fits, WholeFileInstead, NoLength, Disagrees } kind = NoLength;
    std::int64_t from = 0;   // file position of the body's first byte
    std::int64_t to = 0;     // file position just past its last byte
    std::int64_t total = 0;  // the file's length the reply states
};

// knownTotal 0: the first reply, which has to state the file's length.
BodySpan ReadBodySpan(const ReplyHead& head, std::int64_t requestedFrom, std::int64_t knownTotal);

}  // namespace lunvexa
