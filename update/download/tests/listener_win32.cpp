#include <winsock2.h>
#include <ws2tcpip.h>

#include "update/download/tests/listener.h"

namespace lunvexa::test {
namespace {

SOCKET Sock(std::intptr_t h) { return static_cast<SOCKET>(h); }

bool Readable(SOCKET s, int timeoutMs) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, &ready, nullptr, nullptr, &tv) == 1;
}

}  // namespace

Peer::~Peer() { Close(); }

void Peer::Close() {
    if (handle_ != -1) closesocket(Sock(handle_));
    handle_ = -1;
}

bool Peer::ReadHead(std::string& head, int timeoutMs) {
    head.clear();
    char buffer[4096];
    while (head.size() < 65536) {
        if (!Readable(Sock(handle_), timeoutMs)) return false;
        int n = recv(Sock(handle_), buffer, sizeof buffer, MSG_PEEK);
        if (n <= 0) return false;
        const std::size_t take =
            HeadBytesToTake(head, std::string_view(buffer, static_cast<std::size_t>(n)));
        if (recv(Sock(handle_), buffer, static_cast<int>(take), 0) != static_cast<int>(take))
            return false;
        head.append(buffer, take);
        if (HeadEnded(head)) return true;
    }
    return false;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        int n = send(Sock(handle_), data.data(),
                     static_cast<int>(data.size() > 65536 ? 65536 : data.size()), 0);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Listener::Listener() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        closesocket(s);
        return;
    }
    handle_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    if (handle_ != -1) closesocket(Sock(handle_));
}

std::unique_ptr<Peer> Listener::Accept(int timeoutMs) {
    if (!Readable(Sock(handle_), timeoutMs)) return nullptr;
    SOCKET s = accept(Sock(handle_), nullptr, nullptr);
    if (s == INVALID_SOCKET) return nullptr;
    return std::make_unique<Peer>(static_cast<std::intptr_t>(s));
}

}  // namespace lunvexa::test
