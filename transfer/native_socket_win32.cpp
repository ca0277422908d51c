/*
 * Winsock side of the native socket layer: one-time startup, non-blocking TCP sockets with Nagle's
 * delay off, connect that is started and later checked, bounded send and receive, a select-based
 * wait, and a loopback listener on a port the system picks. Each send or receive result goes
 * through Moved, which maps the raw count or error into a Transfer outcome. The usual order is
 * OpenNonBlocking, StartConnect, WaitReady with forWrite set while it gives WouldBlock, then
 * Connected.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "transfer/native_socket.h"

namespace lunvexa::native {
namespace {

// One call moves at most this much, so that its length fits an int.
constexpr std::size_t kLongestSend = 65536;
// The receive bound also keeps the length passed to recv within an int.
constexpr std::size_t kLongestReceive = 1 << 20;

// Reads the thread's last Winsock error, so it must come straight after the call that failed;
// WSAEINPROGRESS counts as a wait, like WSAEWOULDBLOCK.
bool WouldBlock() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// A positive count is bytes moved; 0 from recv means the peer finished sending; a negative result
// is SOCKET_ERROR, split into a retryable wait or a failure.
Transfer Moved(int n) {
    if (n > 0) return {Outcome::Done, static_cast<std::size_t>(n)};
    if (n == 0) return {Outcome::Closed, 0};
    return {WouldBlock() ? Outcome::WouldBlock : Outcome::Failed, 0};
}

}  // namespace

// Started once for the process and left running.
bool SocketsReady() {
    // A function-local static runs WSAStartup once, even with threads racing, and keeps its
    // result, so a failed startup is never retried.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

UniqueSocket OpenNonBlocking(const addrinfo& address) {
    UniqueSocket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    u_long nonBlocking = 1;
    // Any socket that cannot be switched to non-blocking is closed and an empty one returned; a
    // failure to set TCP_NODELAY is ignored.
    if (!socket || ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0) return {};
    BOOL one = TRUE;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
    return socket;
}

Outcome StartConnect(NativeSocket socket, const addrinfo& address) {
    if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return Outcome::Done;
    // A non-blocking connect normally ends here with WSAEWOULDBLOCK; its real result shows only
    // later through WaitReady and Connected.
    return WouldBlock() ? Outcome::WouldBlock : Outcome::Failed;
}

bool Connected(NativeSocket socket) {
    int error = 0;
    int length = sizeof error;
    // SO_ERROR holds the connect's error once the socket is ready, so both the call and the stored
    // error must be zero.
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
               0 &&
           error == 0;
}

Transfer SendSome(NativeSocket socket, std::string_view data) {
    const int n =
        send(socket, data.data(), static_cast<int>(std::min(data.size(), kLongestSend)), 0);
    // A count of 0 from send is taken as Failed rather than the Closed that Moved would give.
    if (n == 0) return {Outcome::Failed, 0};
    return Moved(n);
}

Transfer ReceiveSome(NativeSocket socket, char* buffer, std::size_t size, bool peek) {
    return Moved(recv(socket, buffer, static_cast<int>(std::min(size, kLongestReceive)),
                      peek ? MSG_PEEK : 0));
}

Readiness WaitReady(NativeSocket socket, bool forWrite, int waitMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    // Splits milliseconds into seconds and microseconds: 2500 ms gives {2, 500000}.
    timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    // Winsock ignores select's first argument. The socket sits in the exception set too, where a
    // failed non-blocking connect shows; a hit there wins over readiness.
    const int r =
        select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
    if (r == SOCKET_ERROR) return Readiness::Failed;
    if (r == 0) return Readiness::Idle;
    return FD_ISSET(socket, &failed) ? Readiness::Failed : Readiness::Ready;
}

UniqueSocket ListenOnLoopback(std::uint16_t& port) {
    if (!SocketsReady()) return {};
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) return socket;
    // Zeroing the address leaves port 0, so bind takes any free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.get(), 64) != 0 ||
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    // port is written only on success; every failure leaves it as it was.
    port = ntohs(address.sin_port);
    return socket;
}

UniqueSocket Accept(NativeSocket listening) {
    return UniqueSocket(accept(listening, nullptr, nullptr));
}

// Ends both directions; the result is not checked.
void ShutDown(NativeSocket socket) { shutdown(socket, SD_BOTH); }

}  // namespace lunvexa::native
