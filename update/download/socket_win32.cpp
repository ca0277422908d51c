/*
 * Implements Socket on Windows with Winsock, in the same shape as the POSIX version. Sockets are
 * non-blocking, send and recv are called directly, and Wait uses select in slices of kSliceMs so
 * it can see the shared stop flag. Connect starts Winsock on first use, resolves the host and
 * tries each address until one connects. SendAll caps each call at 65536 bytes and Receive at 1
 * MiB, since the Winsock calls take an int length.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

#include "update/download/socket.h"

namespace lunvexa {
namespace {

constexpr int kSliceMs = 50;

using Clock = std::chrono::steady_clock;

// Winsock is started once for the process and left running.
bool WinsockReady() {
    // The static initialiser runs once, even under concurrent first calls, and its result is kept.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

using AddressList = UniquePointer<addrinfo, freeaddrinfo>;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// WSAEINPROGRESS counts as would-block alongside WSAEWOULDBLOCK, for connect as well as for send
// and recv.
bool WouldBlock() {
    int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}

}  // namespace

bool Socket::IsOpen() const { return static_cast<bool>(handle_); }

void Socket::Close() { handle_.reset(); }

IoStatus Socket::Wait(bool forWrite, int timeoutMs, const std::atomic<bool>& stop) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return IoStatus::Stopped;
        int left = RemainingMs(deadline);
        int slice = left < kSliceMs ? left : kSliceMs;
        // A failed non-blocking connect shows in the except set, so the socket is watched there
        // too, and a hit there is Failed.
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(handle_.get(), &ready);
        FD_SET(handle_.get(), &failed);
        // The slice is split into seconds and microseconds; 50 ms gives {0, 50000}.
        timeval tv{slice / 1000, (slice % 1000) * 1000};
        // Winsock ignores the first argument. Reading watches the read set and writing the write
        // set.
        int r = select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &tv);
        if (r == SOCKET_ERROR) return IoStatus::Failed;
        if (r > 0) return FD_ISSET(handle_.get(), &failed) ? IoStatus::Failed : IoStatus::Ok;
        // A zero result with at most a slice left means the deadline has passed.
        if (left <= kSliceMs) return IoStatus::TimedOut;
    }
}

IoStatus Socket::Connect(const std::string& host, std::uint16_t port, int timeoutMs,
                         const std::atomic<bool>& stop, Socket& out) {
    out.Close();
    // A failed start is remembered for the process, so every later Connect fails as well.
    if (!WinsockReady()) return IoStatus::Failed;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList list;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, list.put()) != 0)
        return IoStatus::Failed;
    IoStatus last = IoStatus::Failed;
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
        UniqueSocket opened(socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (!opened) continue;
        const SOCKET raw = opened.get();
        Socket s(std::move(opened));
        u_long nonBlocking = 1;
        // Winsock sockets start out blocking; without FIONBIO, connect, send and recv could block
        // past the time-outs and the stop flag.
        if (ioctlsocket(raw, FIONBIO, &nonBlocking) != 0) continue;
        BOOL one = TRUE;
        setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        if (connect(raw, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            if (!WouldBlock()) continue;
            last = s.Wait(true, timeoutMs, stop);
            if (last != IoStatus::Ok) {
                if (last == IoStatus::Stopped) return last;
                continue;
            }
            int error = 0;
            int len = sizeof error;
            // Writability ends the attempt either way, and SO_ERROR tells whether it failed.
            if (getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0 ||
                error != 0) {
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
        // A short or capped send loops with the rest of the data.
        int chunk = data.size() > 65536 ? 65536 : static_cast<int>(data.size());
        int n = send(handle_.get(), data.data(), chunk, 0);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == SOCKET_ERROR && WouldBlock()) {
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
    // Computed once. A request above 1 MiB reads at most 1 MiB per call, and the caller sees the
    // actual count in bytes.
    int want = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {IoStatus::Stopped, 0};
        int n = recv(handle_.get(), buffer, want, 0);
        if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
        if (n == 0) return {IoStatus::Closed, 0};
        if (!WouldBlock()) return {IoStatus::Failed, 0};
        IoStatus w = Wait(false, timeoutMs, stop);
        if (w != IoStatus::Ok) return {w, 0};
    }
}

}  // namespace lunvexa
