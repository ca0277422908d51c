#include "command_line/share_messages.h"

#include "resolve/share_resolution.h"

namespace lunvexa {

std::optional<Text> ShareMessages::Add(const Text& line) {
    if (line.find_first_not_of(" \t\r") == Text::npos) return std::nullopt;
    const bool hasAddress = ParsePastedShare(line).has_value();
    std::optional<Text> ended;
    // A message without an address that keeps growing is no message: it goes
    // out on its own (and fails there) rather than without bound.
    if (!pending_.empty() && ((hasAddress && pendingHasAddress_) ||
                              pending_.size() + 1 + line.size() > kMostMessageBytes))
        ended = Finish();
    if (!pending_.empty()) pending_ += '\n';
    pending_ += line;
    pendingHasAddress_ = pendingHasAddress_ || hasAddress;
    return ended;
}

std::optional<Text> ShareMessages::Finish() {
    if (pending_.empty()) return std::nullopt;
    std::optional<Text> message = std::move(pending_);
    pending_.clear();
    pendingHasAddress_ = false;
    return message;
}

}  // namespace lunvexa
