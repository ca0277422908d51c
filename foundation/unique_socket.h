// The owner of a socket, on either system's sockets.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#endif

#include "foundation/unique_system_handle.h"

namespace lunvexa {

#ifdef _WIN32
using NativeSocket = SOCKET;

struct SocketPolicy {
    static SOCKET Invalid() noexcept { return INVALID_SOCKET; }
    static bool Close(SOCKET socket) noexcept { return closesocket(socket) == 0; }
};
using UniqueSocket = UniqueHandle<SOCKET, SocketPolicy>;
#else
using NativeSocket = int;
using UniqueSocket = UniqueFd;
#endif

}  // namespace lunvexa
