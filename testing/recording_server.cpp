/*
 * A loopback HTTP server for tests. The constructor listens on a port the system picks and starts
 * an accept thread, which starts one serving thread per connection. Each serving thread reads
 * whole requests (the head up to the blank line, plus Content-Length body bytes), records them
 * under the shared mutex, and sends what the script returns, optionally followed by paced pieces.
 * A silent server keeps only the first read of each connection and never answers. The destructor
 * sets stopping_ under the lock, so no thread is added once the joins begin.
 */
#include "testing/recording_server.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "transfer/native_socket.h"

namespace lunvexa::testing {

// Blocking sockets, as the system hands them out.
struct RecordingServer::Socket {
    UniqueSocket socket;
    explicit Socket(UniqueSocket s) : socket(std::move(s)) {}
    NativeSocket fd() const { return socket.get(); }
    void Shutdown() const { native::ShutDown(fd()); }
    // Waits at most a moment, so that a thread serving it sees the server stop.
    bool Readable() const { return native::WaitReady(fd(), false, 50) == native::Readiness::Ready; }
    // Bytes received, 0 at the stream's end, -1 on failure.
    int Receive(char* buffer, int size) const {
        // Interrupted receives are retried. A closed stream gives 0 and any other failure -1, and
        // callers treat both as the end of the connection.
        for (;;) {
            const native::Transfer got =
                native::ReceiveSome(fd(), buffer, static_cast<std::size_t>(size));
            if (got.outcome == native::Outcome::Interrupted) continue;
            if (got.outcome == native::Outcome::Done) return static_cast<int>(got.bytes);
            return got.outcome == native::Outcome::Closed ? 0 : -1;
        }
    }
    bool SendAll(std::string_view data) const {
        while (!data.empty()) {
            // Each send offers at most 64 KiB. A partial send only advances past the bytes it
            // took, so the loop ends when everything is sent or a send fails.
            const native::Transfer sent = native::SendSome(fd(), data.substr(0, 1 << 16));
            if (sent.outcome == native::Outcome::Interrupted) continue;
            if (sent.outcome != native::Outcome::Done) return false;
            data.remove_prefix(sent.bytes);
        }
        return true;
    }
};

namespace {

// The search runs on a lowered copy, but the number is parsed from the original at the same
// offset. 17 is the length of "\r\ncontent-length:". A missing header gives 0.
std::size_t ContentLengthOf(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(head.c_str() + at + 17, nullptr, 10));
}

}  // namespace

Reply HttpReply(std::string statusLine, std::vector<std::string> headerLines, std::string body,
                Reply::After after) {
    std::string bytes = statusLine + "\r\n";
    for (const std::string& line : headerLines) bytes += line + "\r\n";
    // Content-Length always comes after the caller's lines and from the body's size: body "hi"
    // ends the head with "Content-Length: 2", then the blank line.
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return {std::move(bytes), after};
}

Reply StreamedReply(std::string piece, std::size_t pieces, std::chrono::milliseconds pause) {
    // The head has no Content-Length, so the client reads until the server shuts the connection
    // down, which After::Close does once the pieces are sent.
    Reply reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Reply::After::Close);
    reply.piece = std::move(piece);
    reply.pieces = pieces;
    reply.pause = pause;
    return reply;
}

std::string RequestTarget(const std::string& request) {
    // For "GET /a?b HTTP/1.1" this gives "/a?b". Without a space the result is empty; without a
    // second space it is everything after the first.
    const std::size_t first = request.find(' ');
    if (first == std::string::npos) return {};
    const std::size_t second = request.find(' ', first + 1);
    return request.substr(first + 1,
                          second == std::string::npos ? std::string::npos : second - first - 1);
}

Reply ReplyByTarget(const std::string& request, const std::vector<TargetReply>& replies) {
    const std::string target = RequestTarget(request);
    // The first matching prefix in list order wins, so a longer prefix must come before a shorter
    // one that also matches.
    for (const TargetReply& entry : replies)
        if (target.starts_with(entry.prefix)) return entry.reply;
    return HttpReply("HTTP/1.1 404 Not Found", {}, "");
}

RecordingServer::RecordingServer(Script script, bool silent)
    : script_(std::move(script)), silent_(silent) {
    std::uint16_t port = 0;
    // port_ is taken from what ListenOnLoopback leaves in port. The thread starts last because
    // AcceptLoop uses listener_.
    listener_ = std::make_unique<Socket>(native::ListenOnLoopback(port));
    port_ = port;
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

RecordingServer::~RecordingServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A send blocked on a client that no longer reads returns.
        for (const auto& connection : connections_) connection->Shutdown();
    }
    stopped_.notify_all();
    acceptor_.join();
    for (std::thread& thread : threads_) thread.join();
}

std::string RecordingServer::Address(const std::string& path) const {
    return "http://" + HostPort() + path;
}

std::string RecordingServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RecordingServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string RecordingServer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? std::string() : requests_.back();
}

std::size_t RecordingServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

std::size_t RecordingServer::StreamsEnded() const {
    std::lock_guard lock(mutex_);
    return streamsEnded_;
}

std::size_t RecordingServer::StreamsCutShort() const {
    std::lock_guard lock(mutex_);
    return streamsCutShort_;
}

bool RecordingServer::WaitForStreamsEnded(std::size_t count, std::chrono::seconds guard) const {
    std::unique_lock lock(mutex_);
    // False when the guard runs out before count streams have ended.
    return streamEnded_.wait_for(lock, guard, [&] { return streamsEnded_ >= count; });
}

bool RecordingServer::SendPieces(const Socket& connection, const Reply& reply) {
    bool whole = true;
    for (std::size_t i = 0; i < reply.pieces && whole; ++i) {
        if (reply.pause.count() > 0) {
            std::unique_lock lock(mutex_);
            // The pause ends early when the server stops, and then the stream is counted neither
            // as ended nor as cut short. With 3 pieces and a failing second send, the loop stops
            // and both counters rise by one.
            if (stopped_.wait_for(lock, reply.pause, [this] { return stopping_; })) return false;
        } else if (Stopping()) {
            return false;
        }
        whole = connection.SendAll(reply.piece);
    }
    {
        std::lock_guard lock(mutex_);
        ++streamsEnded_;
        if (!whole) ++streamsCutShort_;
    }
    streamEnded_.notify_all();
    return whole;
}

bool RecordingServer::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void RecordingServer::AcceptLoop() {
    for (;;) {
        if (Stopping()) return;
        // Readable waits at most 50 ms, so stopping_ is checked at least that often.
        if (!listener_->Readable()) continue;
        auto connection = std::make_shared<Socket>(native::Accept(listener_->fd()));
        if (!connection->socket) continue;
        std::lock_guard lock(mutex_);
        // Checked again under the lock: once the destructor has set it, a connection just accepted
        // is not kept and gets no thread.
        if (stopping_) return;
        connections_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
    }
}

void RecordingServer::Serve(std::shared_ptr<Socket> connection) {
    char buffer[16384];
    // Blocks until the destructor sets stopping_, keeping the connection open and unanswered.
    const auto hang = [this] {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_; });
    };
    if (silent_) {
        // Whatever arrives first is kept, and never answered.
        while (!Stopping()) {
            if (!connection->Readable()) continue;
            const int n = connection->Receive(buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                requests_.emplace_back(buffer, static_cast<std::size_t>(n));
            }
            break;
        }
        return hang();
    }
    std::string pending;
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            if (Stopping()) return;
            if (!connection->Readable()) continue;
            const int n = connection->Receive(buffer, sizeof buffer);
            // A peer that closes or fails ends this connection's thread.
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        // The total is the head, the 4-byte blank line and the body: a head ending at 30 with
        // Content-Length 5 gives 39.
        const std::size_t total = headEnd + 4 + ContentLengthOf(pending.substr(0, headEnd + 2));
        while (pending.size() < total) {
            if (Stopping()) return;
            if (!connection->Readable()) continue;
            const int n = connection->Receive(buffer, sizeof buffer);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string request = pending.substr(0, total);
        // Bytes past this request stay in pending for the next request on the same connection.
        pending.erase(0, total);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The script runs without the lock, so it may block, as HeldReply does.
        const Reply reply = script_(request);
        if (!connection->SendAll(reply.bytes)) return;
        if (reply.pieces > 0 && !SendPieces(*connection, reply)) return;
        if (reply.after == Reply::After::Hang) return hang();
        if (reply.after == Reply::After::Close) {
            // Only a shutdown here: connections_ still holds the socket until the server is
            // destroyed.
            connection->Shutdown();
            return;
        }
    }
}

}  // namespace lunvexa::testing
