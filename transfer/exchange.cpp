/*
 * Brings a connection to the head of a usable reply. OpenReply connects to the target or the
 * proxy, starts TLS for https, sends a request for the range from..last, and reads the head with
 * ReadHead. On 301 or 302 it follows the redirect, carrying its cookie and, when the user gave
 * none, its referer, up to kMostRedirects times. A status of 200 or 206 returns Reply with the
 * socket open and carry holding the body bytes read with the head.
 */
#include "transfer/exchange.h"

#include <string>

#include "transfer/redirect.h"
#include "transfer/request.h"
#include "transfer/tls_stream.h"

namespace lunvexa {
namespace {

// hop counts from 0, so 20 redirects are followed and a 21st redirect fails the task.
constexpr int kMostRedirects = 20;
constexpr std::size_t kMostHeadBytes = 64 * 1024;

// carry is cleared with the close so no bytes of a dropped connection reach the next one.
void Close(Socket& sock, std::string& carry) {
    sock.Close();
    carry.clear();
}

Got ReadHead(Task& t, Socket& sock, ReplyHead& head, std::string& carry) {
    carry.clear();
    // scanned lives across reads and goes to HeadLengthSoFar each time along with all of carry.
    std::size_t scanned = 0;
    char buffer[4096];
    for (;;) {
        IoResult r = sock.Receive(buffer, sizeof buffer, t.settings.receiveTimeout, t.stop);
        if (r.status == IoStatus::Stopped) return Got::Stopped;
        if (r.status != IoStatus::Ok) {
            t.Status("connection lost before the reply");
            return Got::NetworkError;
        }
        carry.append(buffer, r.bytes);
        // A non-zero length is the head's full length; what follows it in carry is the start of
        // the body.
        if (std::size_t length = HeadLengthSoFar(carry, scanned)) {
            auto parsed = ParseReplyHead(std::string_view(carry).substr(0, length));
            if (!parsed) {
                t.Status("the reply is not HTTP");
                return Got::Fatal;
            }
            head = *parsed;
            carry.erase(0, length);
            return Got::Reply;
        }
        // Checked only while no head end has been found, so a short head arriving with many body
        // bytes is not refused.
        if (carry.size() > kMostHeadBytes) {
            t.Status("the reply's head is too long");
            return Got::Fatal;
        }
    }
}

}  // namespace

Got OpenReply(Task& t, std::int64_t from, Socket& sock, ReplyHead& head, std::string& carry,
              std::int64_t last) {
    const Settings& s = t.settings;
    Address at = s.target;
    // The default referer comes from the first address; a redirect replaces it only when the user
    // gave none.
    Text referer = s.referer.empty() ? DefaultReferer(s.address) : s.referer;
    Text cookie;
    // Reported here, as the first step of the first try, rather than when the task was added.
    if (s.proxyInvalid) {
        t.Status("the proxy is not host:port");
        return Got::Fatal;
    }
    for (int hop = 0;; ++hop) {
        if (at.path.size() > kMostPathBytes) {
            t.Status("the address's path is longer than " + std::to_string(kMostPathBytes) +
                     " bytes");
            return Got::Fatal;
        }
        // Checked on every hop, so an http address redirected to https through a proxy fails too.
        if (at.secure && s.proxy) {
            t.Status("https does not go through the proxy");
            return Got::Fatal;
        }
        std::shared_ptr<const TlsTrust> trust;
        if (at.secure) {
            Text why;
            trust = t.Trust(why);
            if (!trust) {
                t.Status(why);
                return Got::Fatal;
            }
        }
        // With a proxy every hop connects to the proxy, and only the request names the target.
        const Address& peer = s.proxy ? *s.proxy : at;
        t.Status("connecting to " + peer.authority);
        IoStatus io = Socket::Connect(peer.host, peer.port, s.connectTimeout, t.stop, sock);
        if (io == IoStatus::Stopped) return Got::Stopped;
        if (io != IoStatus::Ok) {
            t.Status("cannot connect to " + peer.authority);
            return Got::NetworkError;
        }
        if (trust) {
            Text why;
            const TlsStart started = sock.StartTls(*trust, at.host, s.connectTimeout, t.stop, why);
            // The socket is closed on every TLS failure; only Untrusted is Fatal, since another
            // try meets the same certificate, and other failures may pass.
            if (started != TlsStart::Ok) Close(sock, carry);
            if (started == TlsStart::Stopped) return Got::Stopped;
            if (started != TlsStart::Ok) {
                t.Status(at.authority + ": " + why);
                return started == TlsStart::Untrusted ? Got::Fatal : Got::NetworkError;
            }
        }
        Text request =
            BuildRequest({at, from, referer, cookie, s.proxy.has_value(), last, s.userAgent});
        io = sock.SendAll(request, s.sendTimeout, t.stop);
        if (io == IoStatus::Stopped) return Got::Stopped;
        if (io != IoStatus::Ok) {
            t.Status("cannot send the request");
            Close(sock, carry);
            return Got::NetworkError;
        }
        Got got = ReadHead(t, sock, head, carry);
        if (got != Got::Reply) {
            Close(sock, carry);
            return got;
        }
        // Both 200 and 206 are accepted here; which one came is left in head for the caller to
        // judge.
        if (head.status == 200 || head.status == 206) return Got::Reply;
        Close(sock, carry);
        if (head.status != 301 && head.status != 302) {
            // Kept for TaskRefusal, e.g. 404; redirects and successes never set it.
            t.refusal = head.status;
            t.Status("the server answered " + std::to_string(head.status));
            return Got::Fatal;
        }
        if (hop == kMostRedirects) {
            t.Status("more than " + std::to_string(kMostRedirects) + " redirects");
            return Got::Fatal;
        }
        // Whether the current hop is secure goes along for ReadRedirect to judge the next one.
        Redirect next = ReadRedirect(head, at.secure);
        if (!next.to) {
            t.Status(next.refusal);
            return Got::Fatal;
        }
        // The redirect's cookie replaces the earlier one and goes with the next request.
        cookie = std::move(next.cookie);
        if (s.referer.empty()) referer = std::move(next.referer);
        t.Status("redirected to " + next.location);
        at = std::move(*next.to);
    }
}

}  // namespace lunvexa
