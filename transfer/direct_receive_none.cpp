/*
 * On systems without direct receiving, Make always returns empty, so no receiver is made, Move
 * reports Refused, and the test switch does nothing.
 */
#include "transfer/direct_receive.h"

namespace lunvexa {

struct DirectReceiver::Impl {};

DirectReceiver::DirectReceiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirectReceiver::~DirectReceiver() = default;

std::unique_ptr<DirectReceiver> DirectReceiver::Make() { return nullptr; }

DirectMove DirectReceiver::Move(NativeSocket, OutputFile&, std::int64_t, std::size_t) {
    return {DirectOutcome::Refused, 0};
}

void SimulateDirectReceiveRefusal(bool) {}

}  // namespace lunvexa
