/*
 * Sends an HttpRequest through the system's Internet client, follows redirects itself, and reads
 * the final reply under a size limit and deadline. Exchange opens a session, connection and
 * request per hop, sends, and passes the reply's head to DecideRedirect, which names the next
 * address, verb, headers and body or refuses. The last hop's request stays open after the loop so
 * the body and head are read from it. DecideRedirect and its helpers only parse CR LF separated
 * header text and touch no network.
 */
#include "net/exchange.h"

#include "net/body_reading.h"
#include "net/internet_client.h"
#include "net/request_text.h"

namespace lunvexa {
namespace {

// Buffer size asked of RawHeaders for the kept head; a head that with its NUL needs more leaves
// rawHeaders empty.
constexpr std::size_t kKeptHeadBytes = 2048;

// 304 is not among these, so a 304 reply carrying a Location is returned as the reply itself.
bool IsRedirectCode(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The code of a status line "HTTP/x.y NNN reason"; 0 when it has none.
int StatusCode(std::string_view statusLine) {
    // For "HTTP/1.1 302 Found", blank is 8, the size must reach 12, and the three characters from
    // 9 give 302; a short or non-numeric code gives 0.
    const std::size_t blank = statusLine.find(' ');
    if (!statusLine.starts_with("HTTP/") || blank == std::string_view::npos ||
        statusLine.size() < blank + 4)
        return 0;
    int code = 0;
    for (const char c : statusLine.substr(blank + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// The blank line closing a head becomes an empty entry; text after the last CR LF becomes a final
// line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find("\r\n", pos), text.size());
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The name must be followed directly by a colon, case ignored, so "location:" matches Location but
// "Location :" and "Location-X:" do not.
bool IsField(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name);
}

// The header text without the lines of the names given; the rest as it was.
Text WithoutFields(std::string_view headers, std::initializer_list<std::string_view> names) {
    Text out;
    std::size_t pos = 0;
    while (pos < headers.size()) {
        const std::size_t end = std::min(headers.find("\r\n", pos), headers.size());
        // next keeps the line's CR LF, so kept lines, the closing blank one included, are copied
        // whole; both mins clamp a last line with no CR LF.
        const std::size_t next = std::min(end + 2, headers.size());
        const std::string_view line = headers.substr(pos, end - pos);
        bool dropped = false;
        for (const std::string_view name : names) dropped = dropped || IsField(line, name);
        if (!dropped) out += headers.substr(pos, next - pos);
        pos = next;
    }
    return out;
}

bool SameOrigin(const WebAddress& a, const WebAddress& b) {
    return a.scheme == b.scheme && ToLower(a.host) == ToLower(b.host) && a.port == b.port;
}

// Members are destroyed in reverse order, so a return from inside the loop releases request, then
// connection, then session, as the client requires.
struct Hop {
    std::unique_ptr<InternetSession> session;
    std::unique_ptr<InternetConnection> connection;
    std::unique_ptr<InternetRequest> request;
};

}  // namespace

RedirectDecision DecideRedirect(const HttpRequest& current, const Text& rawHeaders) {
    const std::vector<std::string_view> lines = Lines(rawHeaders);
    const int code = lines.empty() ? 0 : StatusCode(lines.front());
    if (!IsRedirectCode(code)) return {};
    std::optional<Text> location;
    for (const std::string_view line : lines)
        if (!location && IsField(line, "Location")) location = TrimBoth(line.substr(9));
    if (!location) return {};

    const auto refuse = [](Text why) {
        return RedirectDecision{.verdict = RedirectVerdict::Refuse, .refusal = std::move(why)};
    };
    std::optional<WebAddress> to = ResolveReference(current.address, *location);
    if (!to) return refuse("a redirect to no usable address");
    // Refused whatever the host, before any connection to the http address is opened.
    if (current.address.Secure() && !to->Secure())
        return refuse("a redirect from https to plain http");
    // Credentials of the address go to its own host only.
    to->user.clear();
    to->password.clear();

    // By default the next hop repeats verb, headers and body, as 307 and 308 require.
    RedirectStep next{
        .to = *to, .verb = current.verb, .headers = current.headers, .body = current.body};
    // 303 turns every verb but HEAD into GET; 301 and 302 turn only POST. POST then 302 gives GET
    // with no body and no Content-Type or Content-Length line; PUT then 302 stays PUT.
    const bool toGet = (code == 303 && current.verb != "HEAD") ||
                       ((code == 301 || code == 302) && current.verb == "POST");
    if (toGet) {
        next.verb = "GET";
        next.body.clear();
        next.headers = WithoutFields(next.headers, {"Content-Type", "Content-Length"});
    }
    // The caller's cookies were meant for the address it asked for.
    if (!SameOrigin(current.address, *to)) next.headers = WithoutFields(next.headers, {"Cookie"});
    return {.verdict = RedirectVerdict::Follow, .next = std::move(next)};
}

HttpReply Exchange(const HttpRequest& request, const ExchangeOptions& options) {
    HttpReply reply;
    // Checked only between hops; a stop or deadline during Send or Read is left to the request's
    // own settings.
    const auto stopped = [&options] {
        return options.stop.stop_requested() ||
               (options.deadline && std::chrono::steady_clock::now() >= *options.deadline);
    };
    HttpRequest current = request;
    Hop hop;
    // redirects counts followed hops: the eleventh request, at redirects 10, ends the exchange if
    // it is redirected too, so at most kMostRedirects are followed.
    for (int redirects = 0;; ++redirects) {
        // The request before the connection and the connection before the
        // session it was opened on.
        hop.request.reset();
        hop.connection.reset();
        hop.session.reset();
        hop.session = InternetSession::Open(
            current.agent, current.proxy.empty() ? AccessType::Direct : AccessType::Proxy,
            current.proxy);
        if (!hop.session)
            return {.handedOver = reply.handedOver, .status = FailedAt(WebStep::OpenSession)};
        hop.connection =
            InternetConnection::Open(*hop.session, current.address.host, current.address.port,
                                     current.address.user, current.address.password);
        if (!hop.connection)
            return {.handedOver = reply.handedOver, .status = FailedAt(WebStep::Connect)};
        if (current.systemProxy) {
            hop.session->UseSystemProxySettings();
            hop.connection->ClearProxyCredentials();
        }
        hop.request =
            InternetRequest::Open(*hop.connection, current.verb, current.address.objectPath,
                                  current.version, current.acceptTypes,
                                  {.secure = current.address.Secure(),
                                   .useCookieStore = options.useCookieStore,
                                   .keepOutOfCache = options.keepOutOfCache});
        if (!hop.request)
            return {.handedOver = reply.handedOver, .status = FailedAt(WebStep::OpenRequest)};
        // Both are set before Send, as the client requires, so a hung Send gives up as well.
        if (options.deadline) hop.request->SetDeadline(*options.deadline);
        hop.request->StopOn(options.stop);
        reply.handedOver = true;

        // A failed send is still read from below: the reads fail and leave
        // the body empty, so the reply carries the step that failed.
        if (!hop.request->Send(current.headers, current.verb == "POST"
                                                    ? std::string_view(current.body)
                                                    : std::string_view{})) {
            reply.status = FailedAt(WebStep::Send);
            break;
        }
        if (!options.followRedirects) break;
        // A head too big for 16384 bytes gives empty text, which DecideRedirect treats as no
        // redirect, so that reply is read as the final one.
        const std::optional<Text> head = hop.request->RawHeaders(kRedirectHeadLimit);
        const RedirectDecision decision = DecideRedirect(current, head.value_or(Text{}));
        if (decision.verdict == RedirectVerdict::NotARedirect) break;
        if (decision.verdict == RedirectVerdict::Refuse)
            return {.handedOver = true, .status = EndedAt(WebStep::Redirect, decision.refusal)};
        // Checked after the verdict, so a refused redirect at the limit reports its own reason.
        if (redirects == kMostRedirects)
            return {.handedOver = true,
                    .status = EndedAt(WebStep::Redirect, "more redirects than are followed")};
        if (stopped()) return {.handedOver = true, .status = EndedAt(WebStep::TimedOut)};
        current.address = decision.next.to;
        current.verb = decision.next.verb;
        current.headers = decision.next.headers;
        current.body = decision.next.body;
    }

    std::size_t chunk = options.readChunk;
    if (chunk == 0) {
        // Only when readChunk is 0; a Content-Length text that does not fit in 32 bytes counts as
        // none.
        const std::optional<Text> length = hop.request->ContentLength(32);
        chunk = static_cast<std::size_t>(PlainFetchBufferSize(length ? &*length : nullptr));
    }
    reply.body = ReadBodyWithin(*hop.request, chunk, options.bodyLimit);
    reply.rawHeaders = hop.request->RawHeaders(kKeptHeadBytes);
    // A missing body after a successful send is reported as past the limit; a Send failure keeps
    // its own step.
    if (!reply.body && reply.status.Succeeded())
        reply.status = EndedAt(WebStep::ReadBody, "longer than the kept limit");
    // What came before the deadline is no whole body.
    if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) {
        reply.body.reset();
        reply.status = EndedAt(WebStep::TimedOut);
    }
    if (reply.status.Succeeded()) reply.status.text = StatusText(reply.rawHeaders);
    return reply;
}

}  // namespace lunvexa
