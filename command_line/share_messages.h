// Standard input read as share messages: a message pasted over several lines
// (the address on one, "提取码" on the next) is one share, and a line with a
// new share address starts the next one.
#pragma once

#include <optional>

#include "foundation/text.h"

namespace lunvexa {

class ShareMessages {
  public:
    // The message this line ends, when the line starts a new one.
    std::optional<Text> Add(const Text& line);
    // The last message, at the end of the input.
    std::optional<Text> Finish();

    static constexpr std::size_t kMostMessageBytes = 64 * 1024;

  private:
    Text pending_;
    bool pendingHasAddress_ = false;
};

}  // namespace lunvexa
