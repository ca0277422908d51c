#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "update/download/tests/listener.h"

namespace lunvexa::test {

Peer::~Peer() { Close(); }

void Peer::Close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool Peer::ReadHead(std::string& head, int timeoutMs) {
    head.clear();
    char buffer[4096];
    while (head.size() < 65536) {
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::recv(static_cast<int>(handle_), buffer, sizeof buffer, MSG_PEEK);
        if (n <= 0) return false;
        const std::size_t take = HeadBytesToTake(head, std::string_view(buffer, n));
        if (::recv(static_cast<int>(handle_), buffer, take, 0) != static_cast<ssize_t>(take))
            return false;
        head.append(buffer, take);
        if (HeadEnded(head)) return true;
    }
    return false;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(static_cast<int>(handle_), data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Listener::Listener() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::unique_ptr<Peer> Listener::Accept(int timeoutMs) {
    pollfd p{static_cast<int>(handle_), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return nullptr;
    int fd = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<Peer>(fd);
}

}  // namespace lunvexa::test
