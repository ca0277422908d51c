// The listening side of a loopback connection, for the servers the tests run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/unique_socket.h"

namespace lunvexa::test {

// How many of the waiting bytes belong to a request head of which head has
// arrived so far: up to its empty line, so that nothing after it is taken.
std::size_t HeadBytesToTake(std::string_view head, std::string_view waiting);
bool HeadEnded(std::string_view head);

class Peer {
  public:
    explicit Peer(UniqueSocket socket) : socket_(std::move(socket)) {}

    // Reads up to and including the empty line that ends a request head.
    bool ReadHead(std::string& head, int timeoutMs);
    bool Send(std::string_view data);
    void Close();

  private:
    UniqueSocket socket_;
};

class Listener {
  public:
    Listener();  // binds 127.0.0.1 on a free port

    bool IsOpen() const { return static_cast<bool>(socket_); }
    std::uint16_t Port() const { return port_; }
    // Empty when nobody connected within the time.
    std::unique_ptr<Peer> Accept(int timeoutMs);

  private:
    UniqueSocket socket_;
    std::uint16_t port_ = 0;
};

}  // namespace lunvexa::test
