// The connection itself, the same on every system: the connect loop over the
// host's addresses, whole sends, receives, and the time each wait may take,
// over the single calls of native_socket.h.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <chrono>

#include "transfer/native_socket.h"
#include "transfer/socket.h"
#include "transfer/tls_stream.h"

namespace lunvexa {
namespace {

// The longest single wait, so a raised stop flag is seen within 50 ms.
constexpr int kSliceMs = 50;

using Clock = std::chrono::steady_clock;

using AddressList = UniquePointer<addrinfo, freeaddrinfo>;

}  // namespace

// Negative time left gives 0, so a passed deadline makes the next wait a single check.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

Socket::Socket() = default;
Socket::Socket(UniqueSocket handle) : handle_(std::move(handle)) {}
Socket::~Socket() { Close(); }
Socket::Socket(Socket&&) noexcept = default;
// The current connection is closed first, TLS before the handle. A move to itself is left alone.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::move(other.handle_);
        tls_ = std::move(other.tls_);
    }
    return *this;
}

bool Socket::IsOpen() const { return static_cast<bool>(handle_); }

// The TLS state goes before the socket handle it runs over.
void Socket::Close() {
    tls_.reset();
    handle_.reset();
}

TlsStart Socket::StartTls(const TlsTrust& trust, const std::string& host, int timeoutMs,
                          const std::atomic<bool>& stop, Text& why) {
    std::unique_ptr<TlsStream> stream;
    // tls_ is set only when the handshake succeeds. Any other result leaves sends and receives on
    // the bare socket.
    const TlsStart started = TlsStream::Start(*this, trust, host, timeoutMs, stop, stream, why);
    if (started == TlsStart::Ok) tls_ = std::move(stream);
    return started;
}

IoStatus Socket::SendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop) {
    if (tls_) return tls_->SendAll(*this, data, timeoutMs, stop);
    return RawSendAll(data, timeoutMs, stop);
}

IoResult Socket::Receive(char* buffer, std::size_t size, int timeoutMs,
                         const std::atomic<bool>& stop) {
    if (tls_) return tls_->Receive(*this, buffer, size, timeoutMs, stop);
    return RawReceive(buffer, size, timeoutMs, stop);
}

IoStatus Socket::Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop) {
    // The deadline is fixed on entry, so interruptions and short slices do not stretch the total
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return IoStatus::Stopped;
        const int left = RemainingMs(deadline);
        switch (native::WaitReady(handle_.get(), forWrite, left < kSliceMs ? left : kSliceMs)) {
            case native::Readiness::Ready:
                return IoStatus::Ok;
            case native::Readiness::Failed:
                return IoStatus::Failed;
            case native::Readiness::Idle:
                // An idle slice that was the last one before the deadline means time is up. With
                // 120 ms the slices run 50, 50, then about 20, and that idle 20 gives TimedOut.
                // With 0 ms the socket is checked once.
                if (left <= kSliceMs) return IoStatus::TimedOut;
                break;
            case native::Readiness::Interrupted:
                break;
        }
    }
}

IoStatus Socket::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                         const std::atomic<bool>& stop, Socket& out) {
    // out is closed first, so after any failure it holds no connection.
    out.Close();
    if (!native::SocketsReady()) return IoStatus::Failed;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList list;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, list.put()) != 0)
        return IoStatus::Failed;
    IoStatus last = IoStatus::Failed;
    // Each resolved address is tried in turn, and timeoutMs applies to each one, not to all of
    // them together. The status of the last failure is returned. A stop returns at once without
    // trying the rest.
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        Socket s(native::OpenNonBlocking(*a));
        // A socket that could not be opened is skipped. One that failed later closes itself when s
        // goes out of scope.
        if (!s.IsOpen()) continue;
        const native::Outcome started = native::StartConnect(s.handle_.get(), *a);
        if (started != native::Outcome::Done) {
            if (started != native::Outcome::WouldBlock) continue;
            last = s.Wait(true, timeoutMs, stop);
            if (last != IoStatus::Ok) {
                if (last == IoStatus::Stopped) return last;
                continue;
            }
            // Writability only says the attempt has ended. Connected tells whether it actually
            // succeeded.
            if (!native::Connected(s.handle_.get())) {
                last = IoStatus::Failed;
                continue;
            }
        }
        out = std::move(s);
        return IoStatus::Ok;
    }
    return last;
}

IoStatus Socket::RawSendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop) {
    while (!data.empty()) {
        const native::Transfer sent = native::SendSome(handle_.get(), data);
        switch (sent.outcome) {
            case native::Outcome::Done:
                // A partial send drops what went out and loops for the rest.
                data.remove_prefix(sent.bytes);
                break;
            case native::Outcome::Interrupted:
                break;
            case native::Outcome::WouldBlock:
                if (const IoStatus w = Wait(true, timeoutMs, stop); w != IoStatus::Ok) return w;
                break;
            // Closed and every other outcome count as a failure while sending.
            default:
                return IoStatus::Failed;
        }
    }
    return IoStatus::Ok;
}

IoResult Socket::RawReceive(char* buffer, std::size_t size, int timeoutMs,
                            const std::atomic<bool>& stop) {
    for (;;) {
        // The stop flag is checked before each attempt, even when data is waiting.
        if (stop.load(std::memory_order_relaxed)) return {IoStatus::Stopped, 0};
        const native::Transfer got = native::ReceiveSome(handle_.get(), buffer, size);
        switch (got.outcome) {
            case native::Outcome::Done:
                // Returns as soon as any bytes arrive, not once size is filled.
                return {IoStatus::Ok, got.bytes};
            case native::Outcome::Closed:
                return {IoStatus::Closed, 0};
            case native::Outcome::Interrupted:
                break;
            case native::Outcome::WouldBlock:
                if (const IoStatus w = Wait(false, timeoutMs, stop); w != IoStatus::Ok)
                    return {w, 0};
                break;
            default:
                return {IoStatus::Failed, 0};
        }
    }
}

}  // namespace lunvexa
