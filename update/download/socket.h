// One TCP connection to a host, with time-outs and a stop flag that every
// wait checks, so that a connection can be asked to end from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lunvexa {

enum class IoStatus { Ok, Closed, TimedOut, Failed, Stopped };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};

class Socket {
  public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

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
    explicit Socket(std::intptr_t handle) : handle_(handle) {}
    // Waits until the socket is ready for reading (or writing), in slices
    // short enough to notice the stop flag.
    IoStatus Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop);

    std::intptr_t handle_ = -1;
};

}  // namespace lunvexa
