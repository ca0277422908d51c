/*
 * Sends one prepared addUri request over a new socket and gathers the reply, then hands the bytes
 * to ReadAddUriReply. The connect, the send and every receive get only the time left before one
 * shared deadline, so timeLimit bounds the whole call.
 */
#include "command_line/aria2_rpc.h"

#include <atomic>

#include "transfer/reply.h"
#include "transfer/socket.h"

namespace lunvexa {

Aria2Answer CallAria2(const Address& rpc, const Text& request, int id,
                      std::chrono::seconds timeLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    // This flag is const and never set, so only the deadline ends a wait.
    const std::atomic<bool> stop{false};
    Socket socket;
    if (Socket::Connect(rpc.host, rpc.port, RemainingMs(deadline), stop, socket) != IoStatus::Ok)
        return {{}, "cannot connect to " + rpc.authority};
    if (socket.SendAll(request, RemainingMs(deadline), stop) != IoStatus::Ok)
        return {{}, "the request could not be sent to " + rpc.authority};

    Text reply;
    char buffer[4096];
    std::size_t scanned = 0, head = 0;
    for (;;) {
        const IoResult got = socket.Receive(buffer, sizeof buffer, RemainingMs(deadline), stop);
        // A close by the server ends the reply, which covers replies that state no length.
        if (got.status == IoStatus::Closed) break;
        if (got.status != IoStatus::Ok) return {{}, "no whole reply came from " + rpc.authority};
        reply.append(buffer, got.bytes);
        if (reply.size() > kMostRpcReplyBytes) return {{}, "the reply is too long"};
        // The reply is whole once its stated length is in.
        if (!head) head = HeadLengthSoFar(reply, scanned);
        if (head) {
            const auto parsed = ParseReplyHead(std::string_view(reply).substr(0, head));
            // The loop stops once the body holds at least the stated Content-Length bytes.
            if (parsed && parsed->contentLength &&
                reply.size() - head >= static_cast<std::size_t>(*parsed->contentLength))
                break;
        }
    }
    return ReadAddUriReply(reply, id);
}

}  // namespace lunvexa
