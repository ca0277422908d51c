/*
 * Thin POSIX forms of the socket calls socket.cpp builds on. Each makes one system call and maps
 * its result and errno to Outcome, Transfer or Readiness. Moved does this for send and receive:
 * more than zero is Done, zero is Closed, EINTR is Interrupted, EAGAIN or EWOULDBLOCK is
 * WouldBlock, and any other error is Failed. Outgoing sockets are non-blocking and close-on-exec,
 * while the loopback listener and the sockets it accepts are close-on-exec only.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "transfer/native_socket.h"

namespace lunvexa::native {
namespace {

// The two may be distinct values on some systems, so both are checked.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

Transfer Moved(ssize_t n) {
    if (n > 0) return {Outcome::Done, static_cast<std::size_t>(n)};
    if (n == 0) return {Outcome::Closed, 0};
    if (errno == EINTR) return {Outcome::Interrupted, 0};
    return {WouldBlock() ? Outcome::WouldBlock : Outcome::Failed, 0};
}

}  // namespace

// POSIX needs no process-wide start for sockets.
bool SocketsReady() { return true; }

UniqueSocket OpenNonBlocking(const addrinfo& address) {
    UniqueSocket socket(::socket(address.ai_family,
                                 address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                 address.ai_protocol));
    if (!socket) return socket;
    int one = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return socket;
}

Outcome StartConnect(NativeSocket socket, const addrinfo& address) {
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0) return Outcome::Done;
    // EINPROGRESS is the usual answer of a non-blocking connect; the caller waits for writability
    // and then asks Connected.
    return errno == EINPROGRESS ? Outcome::WouldBlock : Outcome::Failed;
}

bool Connected(NativeSocket socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the connect under way; zero means it succeeded.
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

Transfer SendSome(NativeSocket socket, std::string_view data) {
    // A peer that has gone fails the send instead of raising SIGPIPE.
    const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    // A zero-byte send counts as Failed, never as Closed, and so does sending empty data.
    if (n == 0) return {Outcome::Failed, 0};
    return Moved(n);
}

Transfer ReceiveSome(NativeSocket socket, char* buffer, std::size_t size, bool peek) {
    return Moved(::recv(socket, buffer, size, peek ? MSG_PEEK : 0));
}

Readiness WaitReady(NativeSocket socket, bool forWrite, int waitMs) {
    // poll also reports POLLERR and POLLHUP, so Ready only means the next call will not block;
    // that call tells how it went.
    pollfd watched{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int r = ::poll(&watched, 1, waitMs);
    if (r > 0) return Readiness::Ready;
    if (r == 0) return Readiness::Idle;
    return errno == EINTR ? Readiness::Interrupted : Readiness::Failed;
}

UniqueSocket ListenOnLoopback(std::uint16_t& port) {
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return socket;
    // Port 0 is left in place so the system picks a free one, read back afterwards with
    // getsockname.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 64) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    port = ntohs(address.sin_port);
    return socket;
}

UniqueSocket Accept(NativeSocket listening) {
    // The accepted socket is close-on-exec but blocking, since SOCK_NONBLOCK is not passed.
    return UniqueSocket(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
}

void ShutDown(NativeSocket socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace lunvexa::native
