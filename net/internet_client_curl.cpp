// The Internet client on libcurl: one transfer per request, driven a little
// at a time so that the body can be read in pieces, with the process-wide
// cookie store and the header rules of wire_headers.h.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "foundation/web_address.h"
#include "net/cookie_store_curl.h"
#include "net/curl_handles.h"
#include "net/extra_ca_curl.h"
#include "net/internet_client.h"
#include "net/server_waits_curl.h"
#include "net/web_access_status.h"
#include "net/wire_headers.h"

namespace lunvexa {
namespace {

// The proxy a proxy list names for a scheme: the first "scheme=server" entry
// for that scheme, or an entry without "=" for every scheme; empty for none.
// Entries are separated by spaces or ";", so "http= server" names none.
Text ProxyFor(const Text& list, std::string_view scheme) {
    // Entries are walked in list order, and pos moves one past each separator, so runs of
    // separators give empty entries that are skipped. Example: list "http=p1:8080;https=p2" with
    // scheme "https" passes over the first entry and returns "p2".
    std::size_t pos = 0;
    while (pos < list.size()) {
        // With no separator left, find_first_of gives npos, and min turns that into the list end,
        // so the last entry runs to the end of the list.
        const std::size_t end = std::min(list.find_first_of(" ;", pos), list.size());
        const std::string_view entry = std::string_view(list).substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        const std::size_t equals = entry.find('=');
        // An entry without "=" returns at once, so the first of such an entry and a matching
        // scheme entry wins.
        if (equals == std::string_view::npos) return Text(entry);
        if (CompareText(entry.substr(0, equals), scheme, false) == 0)
            return Text(entry.substr(equals + 1));
    }
    // Prepare hands an empty result to CURLOPT_PROXY as it is, which libcurl takes as no proxy.
    return {};
}

// The domain attribute of cookie data ("v; Domain=.example.com"), lower
// case and without its leading dot. The last one wins, as libcurl and the
// store read it: checking an earlier one would let a later one name any domain.
std::optional<Text> CookieDomain(std::string_view data) {
    std::optional<Text> domain;
    // Scanning starts at the first ';', so the cookie's value is never read as an attribute.
    // Example: "v; Domain=.Example.com; path=/" yields "example.com".
    std::size_t pos = data.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t end = data.find(';', pos + 1);
        const std::string_view attribute =
            data.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
        const std::size_t equals = attribute.find('=');
        if (equals != std::string_view::npos &&
            CompareText(TrimBoth(attribute.substr(0, equals)), "domain", false) == 0) {
            Text value = ToLower(TrimBoth(attribute.substr(equals + 1)));
            // Only one leading dot goes, so "Domain=." yields an empty domain, which
            // SetStoredCookie refuses.
            if (!value.empty() && value[0] == '.') value.erase(0, 1);
            domain = std::move(value);
        }
        pos = end;
    }
    return domain;
}

}  // namespace

// Session settings, read by Prepare of every request on the session's connections. Connections
// keep a raw pointer to this, so the session must outlive them.
struct InternetSession::Impl {
    Text agent;
    AccessType access = AccessType::Direct;
    Text proxyList;
    std::atomic<bool> systemProxy{false};
};

// A port of 0 stands for the scheme's default, which Prepare picks.
struct InternetConnection::Impl {
    InternetSession::Impl* session = nullptr;
    Text host;
    int port = 0;
    Text user;
    Text password;
};

// One request is one easy transfer, driven in a multi handle of its own so that Send and Read can
// advance it step by step.
struct InternetRequest::Impl {
    InternetConnection::Impl* connection = nullptr;
    Text verb;
    Text objectPath;
    Text version;
    std::vector<Text> acceptTypes;
    RequestSettings settings;

    // Declared so that the transfer goes first, before what it refers to.
    CurlMulti multi;
    std::shared_ptr<CurlCookieStore> cookies;  // null when the request keeps out of the store
    CurlUrl url;
    CurlList headerList;
    Bytes body;
    std::string extraCa;
    CurlEasy easy;

    // Both deadline and stop are checked through Stopped, before each step of Pump and in every
    // write callback.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;
    bool attached = false;  // the transfer is in the multi handle

    // Body bytes that have arrived but that Read has not handed out yet; readPos marks how many of
    // them Read has already copied.
    std::string received;
    std::size_t readPos = 0;
    Text block;       // the header block being received
    Text finalBlock;  // the first complete one past any interim reply
    bool headersDone = false;
    // The store is saved in Finish only when this request received a Set-Cookie line.
    bool cookiesSet = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    bool Stopped() const {
        return stop.stop_requested() || (deadline && std::chrono::steady_clock::now() >= *deadline);
    }

    // A status line starts a fresh block, so the block of an interim reply such as 100 Continue is
    // replaced when the next status line arrives. Once the final block is complete, later lines
    // such as trailers are ignored.
    void OnHeaderLine(std::string_view line) {
        if (headersDone) return;
        if (line.rfind("HTTP/", 0) == 0) {
            block = NormalizedStatusLine(line) + "\r\n";
        } else if (line == "\r\n" || line == "\n") {
            block += "\r\n";
            long code = 0;
            // CURLINFO_RESPONSE_CODE gives the code of the reply whose block just ended, so only a
            // non-1xx reply ends the headers.
            curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
            if (code < 100 || code >= 200) {
                finalBlock = block;
                headersDone = true;
            }
        } else if (auto normal = NormalizedHeaderLine(line)) {
            block += *normal + "\r\n";
            if (StartsWithNoCase(*normal, "Set-Cookie:")) cookiesSet = true;
        }
    }

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self) {
        static_cast<Impl*>(self)->OnHeaderLine(std::string_view(data, size * count));
        // Returning the full byte count accepts every byte curl passed in.
        return size * count;
    }

    // A stopped exchange takes no further byte: curl ends the transfer.
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self) {
        Impl& r = *static_cast<Impl*>(self);
        // Returning 0 makes curl end the transfer with a write error.
        if (r.Stopped()) return 0;
        r.received.append(data, size * count);
        return size * count;
    }

    bool Prepare(const Text& headers, std::string_view sentBody);

    // Drives the transfer until the condition holds or it has ended.
    template <typename Condition>
    void Pump(Condition ready) {
        // Stopped is checked before each round, so a deadline ends the transfer with
        // CURLE_OPERATION_TIMEDOUT even while data keeps arriving.
        while (!done && !ready()) {
            if (Stopped()) {
                Finish(CURLE_OPERATION_TIMEDOUT);
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                Finish(CURLE_FAILED_INIT);
                break;
            }
            // No running transfer means it has ended. Its result comes from the DONE message, and
            // CURLE_FAILED_INIT is used when no such message is read.
            if (running == 0) {
                int queued = 0;
                CURLcode code = CURLE_FAILED_INIT;
                while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
                    if (message->msg == CURLMSG_DONE) code = message->data.result;
                Finish(code);
                break;
            }
            // The callbacks may have just met the condition, and rechecking here returns without a
            // poll wait.
            if (ready()) break;
            // Each idle wait is capped at 100 ms, so a stop or a deadline is noticed within about
            // that time.
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        }
    }

    // A transfer taken out before its end closes its connection at once.
    void Finish(CURLcode code) {
        done = true;
        result = code;
        // Headers that were complete before a later failure are kept, so RawHeaders and
        // ContentLength still answer.
        if (code != CURLE_OK && !headersDone) finalBlock.clear();
        Detach();
        if (cookies && cookiesSet) cookies->Save();
    }

    void Detach() {
        // The handle is removed only if curl_multi_add_handle accepted it, and attached records
        // exactly that.
        if (attached) curl_multi_remove_handle(multi.get(), easy.get());
        attached = false;
    }

    ~Impl() { Detach(); }
};

bool InternetRequest::Impl::Prepare(const Text& headers, std::string_view sentBody) {
    CURL* e = easy.get();
    const InternetSession::Impl& session = *connection->session;
    const bool secure = settings.secure;
    const char* scheme = secure ? "https" : "http";
    // Example: secure false with port 0 gives http on port 80, and objectPath "/a?b=1" becomes
    // path "/a" with query "b=1".
    const int port = connection->port != 0 ? connection->port : (secure ? 443 : 80);

    url.reset(curl_url());
    if (!url) return false;
    const std::size_t query = objectPath.find('?');
    const Text path = objectPath.substr(0, query);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, connection->host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path.empty() ? "/" : path.c_str(), 0) != CURLUE_OK)
        return false;
    if (query != Text::npos &&
        curl_url_set(url.get(), CURLUPART_QUERY, objectPath.c_str() + query + 1, 0) != CURLUE_OK)
        return false;
    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    // Only http and https are allowed, and redirects are handed back to the caller unfollowed.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    TrustExtraCa(e, extraCa);
    LimitServerWaits(e, 60);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // An empty user or password leaves that credential unset.
    if (!connection->user.empty()) curl_easy_setopt(e, CURLOPT_USERNAME, connection->user.c_str());
    if (!connection->password.empty())
        curl_easy_setopt(e, CURLOPT_PASSWORD, connection->password.c_str());

    // Unless UseSystemProxySettings was called, a direct session sets an empty proxy, which keeps
    // curl from reading the proxy environment variables.
    if (session.access == AccessType::Proxy) {
        const Text proxy = ProxyFor(session.proxyList, scheme);
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    } else if (!session.systemProxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }

    // COOKIEFILE "" turns on curl's cookie engine without reading a file. The share handle, when
    // there is one, lets the transfer use the cookies of the process store.
    if (settings.useCookieStore) {
        cookies = ProcessCookieStore();
        if (cookies->Share() != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, cookies->Share());
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }

    // POSTFIELDS does not copy its data, so the body is kept in a member that lives as long as the
    // transfer.
    if (verb == "POST") {
        body.assign(sentBody);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    } else if (verb != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Only the lines the rules give go out: curl's own Accept, Expect, form
    // Content-Type and proxy keep-alive are removed.
    const auto fields = RequestFields(verb, sentBody.size(), session.agent, acceptTypes, headers);
    // A refusal by RequestFields makes Send end the request with CURLE_FAILED_INIT.
    if (!fields) return false;
    bool hasAccept = false;
    bool hasContentType = false;
    curl_slist* list = nullptr;
    const auto append = [&](const Text& line) {
        // A failed append keeps the list as it was, dropping only that line.
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    };
    for (const HeaderField& field : *fields) {
        hasAccept = hasAccept || CompareText(field.name, "Accept", false) == 0;
        hasContentType = hasContentType || CompareText(field.name, "Content-Type", false) == 0;
        // curl sends "Name;" as a header with an empty value, whereas "Name:" would remove the
        // header.
        append(field.value.empty() ? field.name + ";" : FieldLine(field));
    }
    // A name with a colon and no value tells curl to drop its own header of that name.
    if (!hasAccept) append("Accept:");
    if (!hasContentType) append("Content-Type:");
    append("Expect:");
    append("Proxy-Connection:");
    // Besides owning the list, a non-null headerList marks the request as sent, and both Send and
    // Read test it.
    headerList.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // Send fails if the multi handle refuses the transfer.
    attached = curl_multi_add_handle(multi.get(), e) == CURLM_OK;
    return attached;
}

InternetSession::InternetSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetSession::~InternetSession() = default;

std::unique_ptr<InternetSession> InternetSession::Open(const Text& agent, AccessType access,
                                                       const Text& proxy) {
    // Each entry point first clears the last error, so a later failure reports only its own cause.
    SetLastSystemError(0);
    EnsureCurlReady();
    if (!IsHeaderValueSafe(agent)) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->agent = agent;
    impl->access = access;
    impl->proxyList = proxy;
    return std::unique_ptr<InternetSession>(new InternetSession(std::move(impl)));
}

void InternetSession::UseSystemProxySettings() { impl_->systemProxy = true; }

InternetConnection::InternetConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetConnection::~InternetConnection() = default;

std::unique_ptr<InternetConnection> InternetConnection::Open(InternetSession& session,
                                                             const Text& host, int port,
                                                             const Text& user,
                                                             const Text& password) {
    SetLastSystemError(0);
    // Port 0 is allowed and means the default port of the scheme.
    if (host.empty() || !IsRequestLineSafe(host) || port < 0 || port > 65535) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->session = session.impl_.get();
    impl->host = host;
    impl->port = port;
    impl->user = user;
    impl->password = password;
    return std::unique_ptr<InternetConnection>(new InternetConnection(std::move(impl)));
}

void InternetConnection::ClearProxyCredentials() {}

InternetRequest::InternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetRequest::~InternetRequest() = default;

std::unique_ptr<InternetRequest> InternetRequest::Open(InternetConnection& connection,
                                                       const Text& verb, const Text& objectPath,
                                                       const Text& version,
                                                       const std::vector<Text>& acceptTypes,
                                                       RequestSettings settings) {
    SetLastSystemError(0);
    if (!IsRequestLineSafe(verb) || !IsRequestLineSafe(objectPath)) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->connection = connection.impl_.get();
    // An empty verb becomes GET, and an empty path becomes "/".
    impl->verb = verb.empty() ? Text("GET") : verb;
    impl->objectPath = objectPath.empty() ? Text("/") : objectPath;
    impl->version = version;
    impl->acceptTypes = acceptTypes;
    impl->settings = settings;
    impl->multi.reset(curl_multi_init());
    impl->easy.reset(curl_easy_init());
    if (!impl->multi || !impl->easy) {
        // A failure to create either curl handle is reported as CURLE_FAILED_INIT.
        SetLastSystemError(CURLE_FAILED_INIT);
        return nullptr;
    }
    return std::unique_ptr<InternetRequest>(new InternetRequest(std::move(impl)));
}

bool InternetRequest::Send(const Text& headers, std::string_view body) {
    Impl& r = *impl_;
    SetLastSystemError(0);
    // A request is sent once: a second Send, or one after the request has ended, fails.
    if (r.done || r.headerList) return false;
    if (!r.Prepare(headers, body)) {
        r.Finish(CURLE_FAILED_INIT);
        SetLastSystemError(r.result);
        return false;
    }
    // Send returns as soon as the final headers are in. Body bytes that arrive meanwhile wait in
    // received for Read.
    r.Pump([&] { return r.headersDone; });
    if (!r.headersDone) SetLastSystemError(r.result);
    return r.headersDone;
}

bool InternetRequest::Read(char* buffer, std::size_t size, std::size_t& count) {
    Impl& r = *impl_;
    count = 0;
    SetLastSystemError(0);
    // Read fails before a Send has prepared the transfer.
    if (!r.headerList) return false;
    if (r.Stopped()) {
        if (!r.done) r.Finish(CURLE_OPERATION_TIMEDOUT);
        SetLastSystemError(r.result);
        return false;
    }
    r.Pump([&] { return r.readPos < r.received.size(); });
    if (r.readPos < r.received.size()) {
        // Example: with 1000 bytes waiting and a size of 512, one Read copies 512 and the next
        // copies 488, then the buffer is emptied.
        count = std::min(size, r.received.size() - r.readPos);
        std::copy_n(r.received.data() + r.readPos, count, buffer);
        r.readPos += count;
        if (r.readPos == r.received.size()) {
            // Emptying the drained buffer keeps received from holding the whole body.
            r.received.clear();
            r.readPos = 0;
        }
        return true;
    }
    // Once nothing is left, true with a count of 0 means the transfer ended well; a failed
    // transfer returns false with its curl code as the last error.
    SetLastSystemError(r.result);
    return r.result == CURLE_OK;
}

std::optional<Text> InternetRequest::RawHeaders(std::size_t bufferSize) {
    const Text& block = impl_->finalBlock;
    // One byte of room is kept for a terminator. Example: a 2048-byte block needs a bufferSize of
    // at least 2049.
    if (!impl_->headersDone || block.size() + 1 > bufferSize) return std::nullopt;
    return block;
}

std::optional<Text> InternetRequest::ContentLength(std::size_t bufferSize) {
    if (!impl_->headersDone) return std::nullopt;
    // The first Content-Length field whose value fits the buffer is returned, and longer values
    // are passed over.
    const std::optional<std::vector<HeaderField>> fields = ParseHeaderFields(impl_->finalBlock);
    if (!fields) return std::nullopt;
    for (const HeaderField& field : *fields)
        if (CompareText(field.name, "Content-Length", false) == 0 &&
            field.value.size() + 1 <= bufferSize)
            return field.value;
    return std::nullopt;
}

void InternetRequest::SetDeadline(std::chrono::steady_clock::time_point deadline) {
    impl_->deadline = deadline;
}

void InternetRequest::StopOn(std::stop_token stop) { impl_->stop = std::move(stop); }

std::optional<Text> StoredCookieValue(const Text& url, const Text& name) {
    const std::optional<WebAddress> parts = ParseWebAddress(url);
    if (!parts) return std::nullopt;
    // The query is cut off the path, and the current time in seconds since the epoch is passed for
    // the expiry check.
    const Text path = parts->objectPath.substr(0, parts->objectPath.find('?'));
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return NetscapeCookieFor(ProcessCookieStore()->Lines(), parts->host, path, parts->Secure(),
                             name, now);
}

bool SetStoredCookie(const Text& url, const Text& name, const Text& data) {
    const Text host =
        ToLower(url.rfind("http://", 0) == 0 ? url.substr(7, url.find('/', 7) - 7) : url);
    if (host.empty()) return false;
    Text line = ConcatText("Set-Cookie: ", name, "=", data);
    if (const std::optional<Text> domain = CookieDomain(data)) {
        // A host sets cookies for itself and its parent domains only.
        const bool ownDomain =
            *domain == host || (host.size() > domain->size() && host.ends_with("." + *domain));
        if (domain->empty() || !ownDomain) return false;
    } else {
        // A cookie without a domain attribute is given the host as its domain.
        line += ConcatText("; domain=", host);
    }
    // Save runs only after Add has succeeded.
    return ProcessCookieStore()->Add(line) && ProcessCookieStore()->Save();
}

}  // namespace lunvexa
