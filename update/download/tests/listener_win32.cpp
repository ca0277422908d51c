/*
 * The Windows test listener and peer, using select where the POSIX version uses poll. The listener
 * starts Winsock itself and binds a loopback port chosen by the system. ReadHead peeks, takes only
 * the bytes up to the blank line after the head, and leaves the rest queued.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "update/download/tests/listener.h"

namespace lunvexa::test {
namespace {

bool Readable(SOCKET s, int timeoutMs) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    // The time-out is split into seconds and microseconds; 1500 ms gives {1, 500000}.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // The set holds a single socket, so a result of 1 means that socket is readable.
    return select(0, &ready, nullptr, nullptr, &tv) == 1;
}

}  // namespace

void Peer::Close() { socket_.reset(); }

bool Peer::ReadHead(std::string& head, int timeoutMs) {
    head.clear();
    char buffer[4096];
    while (head.size() < 65536) {
        if (!Readable(socket_.get(), timeoutMs)) return false;
        // The peek leaves the data queued; the recv that follows removes only take bytes.
        int n = recv(socket_.get(), buffer, sizeof buffer, MSG_PEEK);
        if (n <= 0) return false;
        const std::size_t take =
            HeadBytesToTake(head, std::string_view(buffer, static_cast<std::size_t>(n)));
        if (recv(socket_.get(), buffer, static_cast<int>(take), 0) != static_cast<int>(take))
            return false;
        head.append(buffer, take);
        if (HeadEnded(head)) return true;
    }
    return false;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        int n = send(socket_.get(), data.data(),
                     static_cast<int>(data.size() > 65536 ? 65536 : data.size()), 0);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Listener::Listener() {
    WSADATA data;
    // Winsock is started for each listener before any socket call.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    UniqueSocket opened(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!opened) return;
    const SOCKET s = opened.get();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // Port 0 lets the system choose a free port, which getsockname reads back into a.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    socket_ = std::move(opened);
    port_ = ntohs(a.sin_port);
}

std::unique_ptr<Peer> Listener::Accept(int timeoutMs) {
    // Readability on a listening socket means a connection is waiting.
    if (!Readable(socket_.get(), timeoutMs)) return nullptr;
    UniqueSocket accepted(accept(socket_.get(), nullptr, nullptr));
    if (!accepted) return nullptr;
    return std::make_unique<Peer>(std::move(accepted));
}

}  // namespace lunvexa::test
