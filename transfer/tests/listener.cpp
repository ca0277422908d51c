/*
 * Provides the two ends of the loopback connections that test servers use. Listener binds a free
 * port and hands out Peers. ReadHead looks at the waiting bytes, asks HeadBytesToTake how many
 * belong to the request head, and receives only those. Whatever follows the empty line, such as a
 * body or the next request, stays in the socket. Send repeats partial sends until everything is
 * out.
 */
#include "transfer/tests/listener.h"

#include <string>

#include "transfer/native_socket.h"

namespace lunvexa::test {

// Joining up to three earlier bytes lets a terminator that straddles reads be found. For example,
// a head ending "\r\n\r" with waiting "\nGET" joins to "\r\n\r\nGET", giving 0 + 4 - 3 = 1 byte to
// take.
std::size_t HeadBytesToTake(std::string_view head, std::string_view waiting) {
    // The empty line may have begun in what has already arrived.
    const std::size_t kept = head.size() < 3 ? head.size() : 3;
    std::string joined(head.substr(head.size() - kept));
    joined.append(waiting);
    const std::size_t end = joined.find("\r\n\r\n");
    // With no terminator in sight, all waiting bytes belong to the head.
    return end == std::string::npos ? waiting.size() : end + 4 - kept;
}

bool HeadEnded(std::string_view head) { return head.ends_with("\r\n\r\n"); }

void Peer::Close() { socket_.reset(); }

bool Peer::ReadHead(std::string& head, int timeoutMs) {
    head.clear();
    char buffer[4096];
    // A head that reaches 64 KiB without ending counts as a failure.
    while (head.size() < 65536) {
        if (native::WaitReady(socket_.get(), false, timeoutMs) != native::Readiness::Ready)
            return false;
        const native::Transfer waiting =
            native::ReceiveSome(socket_.get(), buffer, sizeof buffer, true);
        if (waiting.outcome != native::Outcome::Done) return false;
        const std::size_t take = HeadBytesToTake(head, std::string_view(buffer, waiting.bytes));
        const native::Transfer taken = native::ReceiveSome(socket_.get(), buffer, take);
        // The receive must return exactly the bytes counted from the look; anything else fails.
        if (taken.outcome != native::Outcome::Done || taken.bytes != take) return false;
        head.append(buffer, take);
        if (HeadEnded(head)) return true;
    }
    return false;
}

bool Peer::Send(std::string_view data) {
    while (!data.empty()) {
        const native::Transfer sent = native::SendSome(socket_.get(), data);
        // An interrupted send is retried. Any other outcome except Done ends with false.
        if (sent.outcome == native::Outcome::Interrupted) continue;
        if (sent.outcome != native::Outcome::Done) return false;
        data.remove_prefix(sent.bytes);
    }
    return true;
}

Listener::Listener() { socket_ = native::ListenOnLoopback(port_); }

std::unique_ptr<Peer> Listener::Accept(int timeoutMs) {
    // Null comes back on a timeout and on a failed accept alike.
    if (native::WaitReady(socket_.get(), false, timeoutMs) != native::Readiness::Ready)
        return nullptr;
    UniqueSocket accepted = native::Accept(socket_.get());
    if (!accepted) return nullptr;
    return std::make_unique<Peer>(std::move(accepted));
}

}  // namespace lunvexa::test
