// A loopback HTTP server for tests: it keeps the exact bytes of every request
// it receives and answers each with the reply a script gives for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lunvexa::testing {

struct Reply {
    enum class After { KeepOpen, Close, Hang };
    Reply() = default;
    Reply(std::string replyBytes, After then = After::KeepOpen)
        : bytes(std::move(replyBytes)), after(then) {}

    std::string bytes;
    After after = After::KeepOpen;
    // Sent after the bytes, each after the pause, until this many have gone
    // or the client has: a body without end, or one that drips.
    std::string piece;
    std::size_t pieces = 0;
    std::chrono::milliseconds pause{0};
};

// A reply of status line, header lines and body, with a Content-Length.
Reply HttpReply(std::string statusLine, std::vector<std::string> headerLines, std::string body,
                Reply::After after = Reply::After::KeepOpen);

// A 200 reply without Content-Length whose body is the piece, again and
// again; the connection closes after the last.
Reply StreamedReply(std::string piece, std::size_t pieces, std::chrono::milliseconds pause = {});

// The request target of a request ("/a?b" or an absolute address through a proxy).
std::string RequestTarget(const std::string& request);

// A reply for the requests whose target begins with the prefix.
struct TargetReply {
    std::string prefix;
    Reply reply;
};

// The reply of the first entry whose prefix begins the request's target;
// 404 Not Found where none does.
Reply ReplyByTarget(const std::string& request, const std::vector<TargetReply>& replies);

class RecordingServer {
  public:
    using Script = std::function<Reply(const std::string& request)>;

    // silent: keep the first bytes of each connection and never answer.
    explicit RecordingServer(Script script, bool silent = false);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:port" followed by the path.
    std::string Address(const std::string& path = "/") const;
    std::string HostPort() const;

    std::vector<std::string> Requests() const;
    // The last request received, or empty.
    std::string LastRequest() const;
    std::size_t ConnectionCount() const;

    // Streamed replies that have ended, and those of them the client left
    // before their last piece.
    std::size_t StreamsEnded() const;
    std::size_t StreamsCutShort() const;
    // Waits until count streams have ended; false if the guard ran out first.
    bool WaitForStreamsEnded(std::size_t count, std::chrono::seconds guard) const;

    struct Socket;

  private:
    bool Stopping() const;
    void AcceptLoop();
    void Serve(std::shared_ptr<Socket> connection);
    // False when the client went away or the server is stopping.
    bool SendPieces(const Socket& connection, const Reply& reply);

    Script script_;
    bool silent_;
    int port_ = 0;
    std::unique_ptr<Socket> listener_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    mutable std::condition_variable streamEnded_;
    std::size_t streamsEnded_ = 0;
    std::size_t streamsCutShort_ = 0;
    std::vector<std::string> requests_;
    std::vector<std::shared_ptr<Socket>> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace lunvexa::testing
