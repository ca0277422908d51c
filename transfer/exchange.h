// One request and its reply, following redirects, up to the head of a
// reply whose body the connection reads.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/reply.h"
#include "transfer/socket.h"
#include "transfer/task.h"

namespace lunvexa {

// How an attempt at a reply ended: Fatal fails the connection at once,
// NetworkError is worth another try.
enum class Got { Reply, NetworkError, Fatal, Stopped };

// Asks for the task's address from byte `from` on (0: the whole file). On
// Reply, sock is open at the body, head holds the reply's head and carry
// the body bytes that came with it.
// last: the last byte asked for, -1 for all to the end.
Got OpenReply(Task& t, std::int64_t from, Socket& sock, ReplyHead& head, std::string& carry,
              std::int64_t last = -1);

}  // namespace lunvexa
