// A chunked reply body decoded as it arrives: sizes, data, trailer lines,
// each line bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lunvexa {

inline constexpr std::size_t kMostChunkLineBytes = 1024;
inline constexpr std::size_t kMostTrailerBytes = 16 * 1024;

class ChunkedBody {
  public:
    enum class Outcome { More, Done, Malformed };

    // Decodes from input, appending the body's bytes to out; consumed is how
    // much of input was taken (nothing past the body's end).
    Outcome Feed(std::string_view input, std::string& out, std::size_t& consumed);

  private:
    enum class Phase { SizeLine, Data, DataEnd, Trailer, Finished, Broken };
    Outcome EndOfLine();

    Phase phase_ = Phase::SizeLine;
    std::string line_;
    std::uint64_t left_ = 0;
    std::size_t trailerBytes_ = 0;
};

}  // namespace lunvexa
