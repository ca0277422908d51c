// The few socket calls whose shape differs between the systems. Each does
// one call and says how it went; waiting, retrying and time accounting are
// socket.cpp's, the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/unique_socket.h"

struct addrinfo;

namespace lunvexa::native {

enum class Outcome { Done, Closed, WouldBlock, Interrupted, Failed };

struct Transfer {
    Outcome outcome = Outcome::Failed;
    std::size_t bytes = 0;  // with Done, more than zero
};

// Starts the system's sockets once for the process.
bool SocketsReady();

// A non-blocking stream socket for the address, its writes not delayed to
// gather small ones; empty when the system refuses one.
UniqueSocket OpenNonBlocking(const addrinfo& address);

// Done once connected, WouldBlock while the connection is under way.
Outcome StartConnect(NativeSocket socket, const addrinfo& address);

// After a connection under way has become writable: whether it succeeded.
bool Connected(NativeSocket socket);

Transfer SendSome(NativeSocket socket, std::string_view data);

// Closed when the peer has ended the stream. A peek leaves the bytes waiting.
Transfer ReceiveSome(NativeSocket socket, char* buffer, std::size_t size, bool peek = false);

enum class Readiness { Ready, Idle, Interrupted, Failed };

// Waits at most waitMs for the socket to take a write or give a read.
Readiness WaitReady(NativeSocket socket, bool forWrite, int waitMs);

// A socket listening on 127.0.0.1 at a free port, with that port.
UniqueSocket ListenOnLoopback(std::uint16_t& port);

UniqueSocket Accept(NativeSocket listening);

// Ends both directions: a send or receive blocked on it returns.
void ShutDown(NativeSocket socket);

}  // namespace lunvexa::native
