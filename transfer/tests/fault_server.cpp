/*
 * Runs a local HTTP test server. An acceptor thread polls a listener and gives each connection its
 * own worker thread. The worker reads the request head, records it in a mutex-guarded shared log,
 * then passes it to the caller-supplied handler. Free helpers build reply heads, serve a body
 * whole or from a Range offset, and make seeded pseudo-random bodies. Stall lets handlers delay
 * yet return soon after the destructor sets stopping_.
 */
#include "transfer/tests/fault_server.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace lunvexa::test {
namespace {

// The target is the text between the first two spaces of the request line. rangeFrom is set only
// when a "Range: bytes=" header line is present.
SeenRequest Parse(int index, std::string head) {
    SeenRequest r;
    r.index = index;
    auto first = head.find(' ');
    auto second = head.find(' ', first + 1);
    if (first != std::string::npos && second != std::string::npos)
        r.target = head.substr(first + 1, second - first - 1);
    auto range = head.find("\r\nRange: bytes=");
    // 15 is the length of "\r\nRange: bytes=", so atoll starts reading at the first digit.
    if (range != std::string::npos) r.rangeFrom = std::atoll(head.c_str() + range + 15);
    r.head = std::move(head);
    return r;
}

}  // namespace

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Setting stopping_ ends the accept loop at its next poll; workers_ is touched only by the
// acceptor thread, so it is joined before the remaining workers.
FaultServer::~FaultServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& w : workers_) w.thread.join();
}

std::string FaultServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<SeenRequest> FaultServer::Requests() {
    std::lock_guard lock(mu_);
    return seen_;
}

void FaultServer::Stall(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FaultServer::AcceptLoop() {
    while (!stopping_) {
        // The short accept timeout keeps the loop rechecking stopping_ instead of blocking.
        std::shared_ptr<Peer> peer = listener_.Accept(20);
        // Reaps finished workers so workers_ does not grow with every connection; only threads
        // whose ended flag is set are joined, so these joins do not wait long.
        std::erase_if(workers_, [](Worker& w) {
            if (!*w.ended) return false;
            w.thread.join();
            return true;
        });
        if (!peer) continue;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, peer, ended] {
            Serve(*peer);
            *ended = true;
        });
        workers_.push_back({std::move(thread), std::move(ended)});
    }
}

void FaultServer::Serve(Peer& peer) {
    std::string head;
    if (!peer.ReadHead(head, 5000)) return;
    SeenRequest r;
    {
        std::lock_guard lock(mu_);
        // The index is taken under the same lock as the push, so it equals the request's position
        // in seen_.
        r = Parse(static_cast<int>(seen_.size()), std::move(head));
        seen_.push_back(r);
    }
    handler_(r, peer, *this);
}

std::string ReplyHead(int status, const std::vector<std::string>& lines) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const auto& l : lines) out += l + "\r\n";
    return out + "\r\n";
}

void ServeBody(const std::string& body, const SeenRequest& r, Peer& peer, bool ranges) {
    const auto size = static_cast<std::int64_t>(body.size());
    // For a 10-byte body and rangeFrom 4, this sends 206 with Content-Length 6 and Content-Range
    // bytes 4-9/10. An absent or out-of-range offset falls back to a full 200.
    if (ranges && r.rangeFrom >= 0 && r.rangeFrom < size) {
        const std::int64_t from = r.rangeFrom;
        peer.Send(ReplyHead(206, {"Content-Length: " + std::to_string(size - from),
                                  "Content-Range: bytes " + std::to_string(from) + "-" +
                                      std::to_string(size - 1) + "/" + std::to_string(size)}));
        peer.Send(std::string_view(body).substr(static_cast<std::size_t>(from)));
        return;
    }
    peer.Send(ReplyHead(200, {"Content-Length: " + std::to_string(size)}));
    peer.Send(body);
}

// The same seed and size give the same bytes, so tests can rebuild the expected content.
std::string MakeBody(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

}  // namespace lunvexa::test
