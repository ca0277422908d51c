/*
 * Reads the head of an HTTP reply and says where its body belongs in the file. HeadLength and
 * HeadLengthSoFar find the blank line that ends the head, as LF LF or LF CR LF. ParseReplyHead
 * turns the status line and a few chosen headers into a ReplyHead. ReadBodySpan then checks that
 * head against the request's start and the file length known so far. A caller goes through these
 * in that order: find the head's length, parse the head, then judge the body.
 */
#include "transfer/reply.h"

#include <charconv>

namespace lunvexa {
namespace {

// Strips spaces and tabs at both ends, and also a trailing CR, so a value never keeps the CR of a
// CRLF line end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameNoCase(std::string_view a, std::string_view b) { return CompareText(a, b, false) == 0; }

// Accepts only a whole, non-negative decimal: " 42 " gives 42, while "42x", "-3", "+5" and an
// empty string give nothing. from_chars also fails on a value too large for int64.
std::optional<std::int64_t> Number(std::string_view s) {
    s = Trim(s);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

// "bytes first-last/total" with total possibly "*".
std::optional<ContentRange> ParseContentRange(std::string_view v) {
    v = Trim(v);
    if (v.substr(0, 6) != "bytes ") return std::nullopt;
    v.remove_prefix(6);
    // The first '-' and the first '/' must both exist, with the dash first, so "bytes 5/10-" is
    // refused.
    auto dash = v.find('-'), slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    auto first = Number(v.substr(0, dash));
    auto last = Number(v.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange r{*first, *last, std::nullopt};
    std::string_view total = Trim(v.substr(slash + 1));
    if (total != "*") {
        r.total = Number(total);
        // last counts from 0, so the total must exceed it: "bytes 0-99/100" passes and "bytes
        // 0-99/99" is refused.
        if (!r.total || *r.total <= *last) return std::nullopt;
    }
    return r;
}

// The head's end, looking for its empty line from byte from on.
std::size_t HeadLengthFrom(std::string_view data, std::size_t from) {
    // A head ends at a '\n' followed by '\n' or by "\r\n". For "HTTP/1.1 200 OK\r\n\r\n" the '\n'
    // at index 16 is followed by "\r\n", so the result is 19, the whole string.
    for (std::size_t i = from; i < data.size(); ++i) {
        if (data[i] != '\n') continue;
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

}  // namespace

std::size_t HeadLength(std::string_view data) { return HeadLengthFrom(data, 0); }

std::size_t HeadLengthSoFar(std::string_view data, std::size_t& scanned) {
    // A saved position beyond the data is clamped, so the search then finds nothing rather than
    // reading out of range. With 100 bytes and no end yet, scanned becomes 98.
    const std::size_t found = HeadLengthFrom(data, scanned < data.size() ? scanned : data.size());
    // A line end among the last two bytes can still turn out to end the
    // head once more bytes come; everything before has been judged.
    scanned = data.size() < 2 ? 0 : data.size() - 2;
    return found;
}

std::optional<ReplyHead> ParseReplyHead(std::string_view head) {
    ReplyHead out;
    bool chunked = false, lengthConflict = false;
    bool firstLine = true;
    while (!head.empty()) {
        auto eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        // A last line with no '\n' is taken whole and ends the loop.
        head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (firstLine) {
            firstLine = false;
            // "HTTP/1.1 200 OK"
            if (line.substr(0, 5) != "HTTP/") return std::nullopt;
            auto space = line.find(' ');
            // At least three characters must follow the first space, room for the status code.
            if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
            std::string_view code = line.substr(space + 1, 3);
            int status = 0;
            auto [end, ec] = std::from_chars(code.data(), code.data() + 3, status);
            // The code must be exactly three digits and at least 100, so "HTTP/1.1 2x0" and
            // "HTTP/1.1 099" are refused.
            if (ec != std::errc() || end != code.data() + 3 || status < 100) return std::nullopt;
            // After the code comes either the line's end or a space, so "HTTP/1.1 2000" is
            // refused.
            if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
            out.status = status;
            continue;
        }
        // The blank line ends the head, and anything after it is not read as headers.
        if (line.empty()) break;
        auto colon = line.find(':');
        // A line without a colon is skipped rather than failing the whole head.
        if (colon == std::string_view::npos) continue;
        std::string_view name = Trim(line.substr(0, colon));
        std::string_view value = Trim(line.substr(colon + 1));
        if (SameNoCase(name, "Content-Length")) {
            auto n = Number(value);
            // An unreadable length, or a repeat that differs from the first, marks a conflict, and
            // the length is dropped after the loop.
            if (!n || (out.contentLength && *out.contentLength != *n)) lengthConflict = true;
            out.contentLength = n;
        } else if (SameNoCase(name, "Content-Range")) {
            // The last Content-Range wins. An unreadable one clears any earlier one.
            out.contentRange = ParseContentRange(value);
        } else if (SameNoCase(name, "Location")) {
            if (!out.location) out.location = Text(value);
        } else if (SameNoCase(name, "Set-Cookie")) {
            if (!out.setCookie) out.setCookie = Text(value);
        } else if (SameNoCase(name, "ETag") && value.size() <= kMostValidatorBytes) {
            if (!out.etag) out.etag = Text(value);
        } else if (SameNoCase(name, "Last-Modified") && value.size() <= kMostValidatorBytes) {
            if (!out.lastModified) out.lastModified = Text(value);
        } else if (SameNoCase(name, "Transfer-Encoding")) {
            // The last Transfer-Encoding wins, and any value but "identity" counts as chunked.
            chunked = !SameNoCase(value, "identity");
        }
    }
    // Empty input never reached the status line.
    if (firstLine) return std::nullopt;
    out.chunked = chunked;
    if (chunked || lengthConflict) out.contentLength.reset();
    return out;
}

BodySpan ReadBodySpan(const ReplyHead& head, std::int64_t requestedFrom, std::int64_t knownTotal) {
    BodySpan span;
    if (head.status == 206) {
        if (!head.contentRange) {
            // Without a range the body can only be trusted if its length
            // is exactly what was asked for.
            if (knownTotal == 0 || !head.contentLength ||
                *head.contentLength != knownTotal - requestedFrom) {
                // A first reply, with knownTotal 0, has to state a length, so without a range it
                // is NoLength. A later reply can only disagree.
                span.kind = knownTotal == 0 ? BodySpan::NoLength : BodySpan::Disagrees;
                return span;
            }
            // Example: requestedFrom 1000, knownTotal 5000 and a Content-Length of 4000 give Fits
            // from 1000 to 5000.
            span = {BodySpan::Fits, requestedFrom, knownTotal, knownTotal};
            return span;
        }
        const ContentRange& r = *head.contentRange;
        // With a "*" total, the length already known stands in.
        std::int64_t total = r.total.value_or(knownTotal);
        if (total == 0) {
            span.kind = BodySpan::NoLength;
            return span;
        }
        // A first reply, with knownTotal 0, accepts the total the range states. Example:
        // requestedFrom 0, "bytes 0-0/5000" and a Content-Length of 1 give Fits 0 to 1, total
        // 5000.
        if ((knownTotal != 0 && total != knownTotal) || r.first != requestedFrom ||
            r.last >= total ||
            (head.contentLength && *head.contentLength != r.last - r.first + 1)) {
            span.kind = BodySpan::Disagrees;
            return span;
        }
        // to is exclusive, one past r.last.
        span = {BodySpan::Fits, r.first, r.last + 1, total};
        return span;
    }
    // 200: the whole file.
    if (!head.contentLength) {
        span.kind = knownTotal == 0 ? BodySpan::NoLength : BodySpan::Disagrees;
        return span;
    }
    std::int64_t total = *head.contentLength;
    if (knownTotal != 0 && total != knownTotal) {
        span.kind = BodySpan::Disagrees;
        return span;
    }
    // A ranged request answered with the whole file is WholeFileInstead, and the body then starts
    // at byte 0.
    span = {requestedFrom > 0 ? BodySpan::WholeFileInstead : BodySpan::Fits, 0, total, total};
    return span;
}

}  // namespace lunvexa
