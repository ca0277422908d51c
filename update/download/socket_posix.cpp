/*
 * Implements Socket on POSIX with non-blocking sockets and poll. Connect resolves the host, tries
 * each returned address until one connects, and moves that socket into out. SendAll and Receive
 * call send and recv directly, and fall back to Wait only when the kernel says the call would
 * block. Wait polls in slices of at most kSliceMs, so a stop flag set from another thread is seen
 * within about that time. The stop flag is read with relaxed order because it only ends loops and
 * guards no data.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "update/download/socket.h"

namespace lunvexa {
namespace {

// Longest single poll; it bounds how late a raised stop flag is noticed.
constexpr int kSliceMs = 50;

using Clock = std::chrono::steady_clock;

using AddressList = UniquePointer<addrinfo, freeaddrinfo>;

// Floored at 0, because a negative time-out would make poll wait forever.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool Socket::IsOpen() const { return static_cast<bool>(handle_); }

void Socket::Close() { handle_.reset(); }

IoStatus Socket::Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return IoStatus::Stopped;
        int left = RemainingMs(deadline);
        pollfd p{handle_.get(), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        // When less than a slice remains, the poll uses only that much. For example, with
        // timeoutMs 120 the polls last 50, 50 and then about 20 ms, after which the result is
        // TimedOut.
        int r = ::poll(&p, 1, left < kSliceMs ? left : kSliceMs);
        if (r > 0) return IoStatus::Ok;
        if (r < 0 && errno != EINTR) return IoStatus::Failed;
        // A zero result with at most a slice left means the deadline has passed. EINTR loops and
        // recomputes the remaining time.
        if (r == 0 && left <= kSliceMs) return IoStatus::TimedOut;
    }
}

IoStatus Socket::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                         const std::atomic<bool>& stop, Socket& out) {
    // Closed first, so on any failure out holds no socket.
    out.Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList list;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, list.put()) != 0)
        return IoStatus::Failed;
    // last keeps the outcome of the latest attempt that reached the wait or the SO_ERROR check; it
    // is returned when no address connects.
    IoStatus last = IoStatus::Failed;
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
        UniqueSocket opened(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!opened) continue;
        const int fd = opened.get();
        Socket s(std::move(opened));
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            // A non-blocking connect normally returns EINPROGRESS. Writability then means the
            // attempt has ended, and SO_ERROR tells whether it succeeded.
            if (errno != EINPROGRESS) continue;
            last = s.Wait(true, timeoutMs, stop);
            if (last != IoStatus::Ok) {
                // A stop ends the whole connect at once instead of trying the remaining addresses.
                if (last == IoStatus::Stopped) return last;
                continue;
            }
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                last = IoStatus::Failed;
                continue;
            }
        }
        out = std::move(s);
        return IoStatus::Ok;
    }
    return last;
}

IoStatus Socket::SendAll(std::string_view data, int timeoutMs, const std::atomic<bool>& stop) {
    while (!data.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error comes back as Failed
        // instead.
        ssize_t n = ::send(handle_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            IoStatus w = Wait(true, timeoutMs, stop);
            if (w != IoStatus::Ok) return w;
            continue;
        }
        return IoStatus::Failed;
    }
    return IoStatus::Ok;
}

IoResult Socket::Receive(char* buffer, std::size_t size, int timeoutMs,
                         const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {IoStatus::Stopped, 0};
        ssize_t n = ::recv(handle_.get(), buffer, size, 0);
        if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
        // A zero-byte recv means the peer shut the stream down in order.
        if (n == 0) return {IoStatus::Closed, 0};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, 0};
        // After the wait reports readiness, the loop checks stop again and retries recv.
        IoStatus w = Wait(false, timeoutMs, stop);
        if (w != IoStatus::Ok) return {w, 0};
    }
}

}  // namespace lunvexa
