// An HTTP server on loopback whose every reply a test scripts, recording
// the exact request heads it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/tests/listener.h"

namespace lunvexa::test {

struct SeenRequest {
    int index = 0;                // 0 for the first request the server received
    std::string head;             // exactly as received
    std::string target;           // the request line's second word
    std::int64_t rangeFrom = -1;  // from "Range: bytes=N-"; -1 without
};

class FaultServer {
  public:
    using Handler = std::function<void(const SeenRequest&, Peer&, FaultServer&)>;
    explicit FaultServer(Handler handler);
    ~FaultServer();

    std::uint16_t Port() const { return listener_.Port(); }
    std::string Url(const std::string& path) const;
    std::vector<SeenRequest> Requests();
    bool Stopping() const { return stopping_; }
    // Sleeps until ms have passed or the server stops.
    void Stall(int ms);

  private:
    void AcceptLoop();
    void Serve(Peer& peer);

    Listener listener_;
    Handler handler_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<SeenRequest> seen_;
    // One per connection; those that have ended are joined as new ones come,
    // so that a test of a thousand tries does not hold a thousand threads.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Worker> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status> X\r\n" + lines (each ending CR LF) + CR LF
std::string ReplyHead(int status, const std::vector<std::string>& lines = {});

// Serves body as a well-behaved server: 200 for the whole file, 206 for
// "bytes=N-". With ranges off it answers 200 to every request.
void ServeBody(const std::string& body, const SeenRequest& r, Peer& peer, bool ranges = true);

// Reproducible bytes for test files.
std::string MakeBody(std::size_t size, unsigned seed = 1);

}  // namespace lunvexa::test
