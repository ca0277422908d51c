/*
 * Decodes a chunked body in pieces across calls. Feed copies data bytes straight to out while in
 * Data and gathers every other line in line_ until its LF. EndOfLine moves the phase from size
 * line to data to the empty line after it, and after a zero size through trailer lines to
 * Finished. Malformed input or an overlong line leaves Broken, which every later Feed reports.
 */
#include "transfer/chunked_body.h"

#include <algorithm>

#include "foundation/text.h"

namespace lunvexa {

// A whole line (without its LF) is in line_.
ChunkedBody::Outcome ChunkedBody::EndOfLine() {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    switch (phase_) {
        case Phase::SizeLine: {
            std::uint64_t size = 0;
            std::size_t digits = 0;
            // At most 15 hex digits are taken, so the size stays below 2^60 and cannot overflow;
            // "1a" gives 26.
            for (; digits < line.size() && HexDigitValue(line[digits]) >= 0; ++digits) {
                if (digits == 15) return Outcome::Malformed;  // past any file a disk holds
                size = size * 16 + static_cast<std::uint64_t>(HexDigitValue(line[digits]));
            }
            if (digits == 0) return Outcome::Malformed;
            const std::string_view rest = line.substr(digits);
            const std::size_t extension = rest.find_first_not_of(" \t");
            // After the digits only blanks and a ";" extension may follow: "1a;x=y" is taken,
            // "1ax" refused.
            if (extension != std::string_view::npos && rest[extension] != ';')
                return Outcome::Malformed;
            left_ = size;
            phase_ = size == 0 ? Phase::Trailer : Phase::Data;
            return Outcome::More;
        }
        case Phase::DataEnd:
            if (!line.empty()) return Outcome::Malformed;
            phase_ = Phase::SizeLine;
            return Outcome::More;
        case Phase::Trailer:
            if (!line.empty()) return Outcome::More;
            phase_ = Phase::Finished;
            return Outcome::Done;
        default:
            return Outcome::Malformed;
    }
}

ChunkedBody::Outcome ChunkedBody::Feed(std::string_view input, std::string& out,
                                       std::size_t& consumed) {
    consumed = 0;
    while (consumed < input.size()) {
        if (phase_ == Phase::Finished) return Outcome::Done;
        if (phase_ == Phase::Broken) return Outcome::Malformed;
        const std::string_view rest = input.substr(consumed);
        if (phase_ == Phase::Data) {
            // The minimum is taken in 64 bits, since left_ may exceed what size_t holds.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, rest.size()));
            out.append(rest.substr(0, take));
            consumed += take;
            left_ -= take;
            if (left_ == 0) phase_ = Phase::DataEnd;
            continue;
        }
        const std::size_t newline = rest.find('\n');
        const std::size_t take = newline == std::string_view::npos ? rest.size() : newline + 1;
        // This is checked before appending, so line_ never passes the bound: with 1000 bytes
        // buffered, 30 more without a LF make 1030 and break the body.
        const std::size_t lineBytes =
            line_.size() + (newline == std::string_view::npos ? take : newline);
        if (phase_ == Phase::Trailer) trailerBytes_ += take;
        if (lineBytes > kMostChunkLineBytes || trailerBytes_ > kMostTrailerBytes) {
            phase_ = Phase::Broken;
            return Outcome::Malformed;
        }
        line_.append(rest.substr(0, newline == std::string_view::npos ? take : newline));
        consumed += take;
        // With no LF yet, the partial line waits in line_ for the next Feed.
        if (newline == std::string_view::npos) break;
        const Outcome outcome = EndOfLine();
        line_.clear();
        if (outcome == Outcome::Malformed) {
            phase_ = Phase::Broken;
            return outcome;
        }
        if (outcome == Outcome::Done) return outcome;
    }
    return phase_ == Phase::Finished ? Outcome::Done : Outcome::More;
}

}  // namespace lunvexa
