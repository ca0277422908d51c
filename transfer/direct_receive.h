// Moving a reply's body from the socket into the file without passing it
// through the program's memory, where the system offers a way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/unique_socket.h"
#include "transfer/output_file.h"

namespace lunvexa {

enum class DirectOutcome { Moved, Nothing, Closed, Refused, Failed };

struct DirectMove {
    DirectOutcome outcome = DirectOutcome::Failed;
    // With Moved, and with Refused when the system refused only once the
    // bytes had left the socket: those bytes, then written the ordinary way.
    std::size_t bytes = 0;
};

class DirectReceiver {
  public:
    struct Impl;
    explicit DirectReceiver(std::unique_ptr<Impl> impl);
    ~DirectReceiver();
    DirectReceiver(const DirectReceiver&) = delete;
    DirectReceiver& operator=(const DirectReceiver&) = delete;

    // Empty where the system has no such way.
    static std::unique_ptr<DirectReceiver> Make();

    // Moves at most size bytes waiting on socket into file at offset.
    // Nothing: no byte is waiting. After Refused or Failed the receiver is
    // not used again.
    DirectMove Move(NativeSocket socket, OutputFile& file, std::int64_t offset, std::size_t size);

  private:
    std::unique_ptr<Impl> impl_;
};

// Tests: the system's refusal to move bytes into the file, once they have
// left the socket, as a file system without that support gives it.
void SimulateDirectReceiveRefusal(bool refuse);

}  // namespace lunvexa
