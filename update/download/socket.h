// One TCP connection to a host, with time-outs and a stop flag that every
// wait checks, so that a connection can be asked to end from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/unique_socket.h"

namespace lunvexa {

enum class IoStatus { Ok, Closed, TimedOut, Failed, Stopped };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};

class Socket {
  public:
    Socket() = default;

    // Resolves host and connects within timeoutMs.
    static IoStatus Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                            const std::atomic<bool>& stop, Socket& out);

    bool IsOpen() const;
    void Close();

    // Sends all of data; the time-out applies to each wait for the socket.
    IoStatus SendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop);

    // Receives up to size bytes; waits at most timeoutMs for the first one.
    // Closed when the peer has ended the stream.
    IoResult Receive(char* buffer, std::size_t size, int timeoutMs, const std::atomic<bool>& stop);

  private:
    explicit Socket(UniqueSocket handle) : handle_(std::move(handle)) {}
    // Waits until the socket is ready for reading (or writing), in slices
    // short enough to notice the stop flag.
    IoStatus Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop);

    UniqueSocket handle_;
};

}  // namespace lunvexa
