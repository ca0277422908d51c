/*
 * A test server on the loopback address. Listener binds a port the system picks and accepts
 * connections, and each Peer reads one request head and sends replies. ReadHead peeks at what has
 * arrived and takes only the bytes up to the blank line that ends the head, so anything after it
 * stays queued in the socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "update/download/tests/listener.h"

namespace lunvexa::test {

void Peer::Close() { socket_.reset(); }

bool Peer::ReadHead(std::string& head, int timeoutMs) {
    head.clear();
    char buffer[4096];
    // Heads are limited to 64 KiB; longer input gives false.
    while (head.size() < 65536) {
        pollfd p{socket_.get(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        // MSG_PEEK leaves the bytes queued, so the second recv removes exactly take of the bytes
        // just seen.
        ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_PEEK);
        if (n <= 0) return false;
        const std::size_t take = HeadBytesToTake(head, std::string_view(buffer, n));
        if (::recv(socket_.get(), buffer, take, 0) != static_cast<ssize_t>(take))
            return false;
        head.append(buffer, take);
        if (HeadEnded(head)) return true;
    }
    return false;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(socket_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Listener::Listener() {
    UniqueSocket opened(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Every failure returns before socket_ and port_ are assigned.
    if (!opened) return;
    const int fd = opened.get();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zero-filled address has port 0, so the system picks a free port, which getsockname reads
    // back.
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    socket_ = std::move(opened);
    port_ = ntohs(a.sin_port);
}

std::unique_ptr<Peer> Listener::Accept(int timeoutMs) {
    pollfd p{socket_.get(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return nullptr;
    UniqueSocket accepted(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) return nullptr;
    return std::make_unique<Peer>(std::move(accepted));
}

}  // namespace lunvexa::test
