// One TCP connection to a host, with time-outs and a stop flag that every
// wait checks, so that a connection can be asked to end from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text.h"
#include "foundation/unique_socket.h"

namespace lunvexa {

enum class IoStatus { Ok, Closed, TimedOut, Failed, Stopped };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};

// Milliseconds until deadline, none once it has passed: the time-out of the
// next wait when several waits share one deadline.
int RemainingMs(std::chrono::steady_clock::time_point deadline);

class TlsStream;
class TlsTrust;
enum class TlsStart;

class Socket {
  public:
    Socket();
    ~Socket();
    Socket(Socket&&) noexcept;
    Socket& operator=(Socket&&) noexcept;

    // Resolves host and connects within timeoutMs.
    static IoStatus Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                            const std::atomic<bool>& stop, Socket& out);

    bool IsOpen() const;
    void Close();

    // From here on, sends and receives go through TLS with host.
    TlsStart StartTls(const TlsTrust& trust, const std::string& host, int timeoutMs,
                      const std::atomic<bool>& stop, Text& why);
    bool IsTls() const { return static_cast<bool>(tls_); }

    // Sends all of data; the time-out applies to each wait for the socket.
    IoStatus SendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop);

    // Receives up to size bytes; waits at most timeoutMs for the first one.
    // Closed when the peer has ended the stream.
    IoResult Receive(char* buffer, std::size_t size, int timeoutMs, const std::atomic<bool>& stop);

    // The bare socket, under any TLS: for the TLS layer and the zero-copy path.
    IoStatus RawSendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop);
    IoResult RawReceive(char* buffer, std::size_t size, int timeoutMs,
                        const std::atomic<bool>& stop);
    // Waits until the socket is ready for reading (or writing), in slices
    // short enough to notice the stop flag.
    IoStatus Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop);
    NativeSocket Handle() const { return handle_.get(); }

  private:
    explicit Socket(UniqueSocket handle);

    // Declared first, so that TLS ends before its socket.
    UniqueSocket handle_;
    std::unique_ptr<TlsStream> tls_;
};

}  // namespace lunvexa
