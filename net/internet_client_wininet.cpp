// The Internet client on WinINet: each handle has one owner that closes it.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "foundation/server_wait.h"
#include "foundation/unique_system_handle.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/wire_headers.h"

namespace lunvexa {
namespace {

struct InternetHandlePolicy {
    static HINTERNET Invalid() noexcept { return nullptr; }
    static bool Close(HINTERNET handle) noexcept { return InternetCloseHandle(handle) != FALSE; }
};
using InternetHandle = UniqueHandle<HINTERNET, InternetHandlePolicy>;

// Every handle works in the client's asynchronous mode. A blocking call lasts
// as long as the server keeps talking (an endless head, a redirect to itself),
// whatever its timeouts, and closing the handle does not end it on every
// system; waited for here, a call gives up at the request's limits. What a
// call in flight may still write to lives here, owned through the handle's
// context until the client reports the handle closed.
struct Pending {
    UniqueKernelHandle done{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> succeeded{false};
    // The client followed a redirect on its own, which no request asks of it.
    std::atomic<bool> redirected{false};
    Text headers;
    std::string body;
    DWORD available = 0;
    std::vector<char> buffer;
    DWORD got = 0;

    void Start() {
        succeeded = false;
        ResetEvent(done.get());
    }
};
using PendingContext = std::shared_ptr<Pending>;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (context == 0) return;
    auto* pending = reinterpret_cast<PendingContext*>(context);
    if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        (*pending)->succeeded = static_cast<INTERNET_ASYNC_RESULT*>(information)->dwResult != 0;
        SetEvent((*pending)->done.get());
    } else if (status == INTERNET_STATUS_REDIRECT) {
        (*pending)->redirected = true;
        SetEvent((*pending)->done.get());
    } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        delete pending;  // the last report on the handle
    }
}

}  // namespace

struct InternetSession::Impl {
    InternetHandle handle;
};
struct InternetConnection::Impl {
    InternetHandle handle;
};
struct InternetRequest::Impl {
    InternetHandle handle;
    PendingContext pending;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;
    bool abandoned = false;

    bool Stopped() const {
        return abandoned || stop.stop_requested() ||
               (deadline && std::chrono::steady_clock::now() >= *deadline);
    }

    // The longest a call may take: the time left, and never more than the
    // curl adapter lets a connection stay silent (60 s).
    std::chrono::milliseconds CallLimit() const {
        std::chrono::milliseconds limit = ServerWait(std::chrono::milliseconds(kLongestWaitMs));
        if (deadline)
            limit = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   *deadline - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(1), limit);
        return limit;
    }

    void LimitWaits() const {
        DWORD value = static_cast<DWORD>(CallLimit().count());
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionA(handle.get(), option, &value, sizeof value);
    }

    // After a call that returned FALSE: true once it has ended well. A call
    // that outlasts its limit or a stop is given up, and the request with it.
    bool Finished() {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        const auto end = std::chrono::steady_clock::now() + CallLimit();
        for (;;) {
            if (WaitForSingleObject(pending->done.get(), kStopCheckMs) == WAIT_OBJECT_0) {
                if (!pending->redirected) return pending->succeeded;
                abandoned = true;
                return false;
            }
            if (Stopped() || std::chrono::steady_clock::now() >= end) {
                abandoned = true;
                return false;
            }
        }
    }

    static constexpr std::int64_t kLongestWaitMs = 60000;
    static constexpr DWORD kStopCheckMs = 50;
};

InternetSession::InternetSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetSession::~InternetSession() = default;

std::unique_ptr<InternetSession> InternetSession::Open(const Text& agent, AccessType access,
                                                       const Text& proxy) {
    if (!IsHeaderValueSafe(agent)) return nullptr;
    const bool viaProxy = access == AccessType::Proxy;
    InternetHandle handle(InternetOpenA(
        agent.c_str(), viaProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
        viaProxy ? proxy.c_str() : "", "", INTERNET_FLAG_ASYNC));
    if (!handle ||
        InternetSetStatusCallbackA(handle.get(), OnStatus) == INTERNET_INVALID_STATUS_CALLBACK)
        return nullptr;
    return std::unique_ptr<InternetSession>(
        new InternetSession(std::make_unique<Impl>(std::move(handle))));
}

void InternetSession::UseSystemProxySettings() {
    INTERNET_PROXY_INFO info{};
    info.dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    InternetSetOptionA(impl_->handle.get(), INTERNET_OPTION_PROXY, &info, sizeof info);
}

InternetConnection::InternetConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetConnection::~InternetConnection() = default;

std::unique_ptr<InternetConnection> InternetConnection::Open(InternetSession& session,
                                                             const Text& host, int port,
                                                             const Text& user,
                                                             const Text& password) {
    if (!IsRequestLineSafe(host) || port < 0 || port > 65535) return nullptr;
    InternetHandle handle(InternetConnectA(session.impl_->handle.get(), host.c_str(),
                                           static_cast<INTERNET_PORT>(port), user.c_str(),
                                           password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!handle) return nullptr;
    return std::unique_ptr<InternetConnection>(
        new InternetConnection(std::make_unique<Impl>(std::move(handle))));
}

void InternetConnection::ClearProxyCredentials() {
    char empty[] = "";
    InternetSetOptionA(impl_->handle.get(), INTERNET_OPTION_PROXY_USERNAME, empty, 0);
    InternetSetOptionA(impl_->handle.get(), INTERNET_OPTION_PROXY_PASSWORD, empty, 0);
}

InternetRequest::InternetRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InternetRequest::~InternetRequest() = default;

std::unique_ptr<InternetRequest> InternetRequest::Open(InternetConnection& connection,
                                                       const Text& verb, const Text& objectPath,
                                                       const Text& version,
                                                       const std::vector<Text>& acceptTypes,
                                                       RequestSettings settings) {
    if (!IsRequestLineSafe(verb) || !IsRequestLineSafe(objectPath)) return nullptr;
    std::vector<const char*> types;
    for (const Text& type : acceptTypes) {
        if (!AcceptTypeValue(type)) return nullptr;
        types.push_back(type.c_str());
    }
    types.push_back(nullptr);
    auto pending = std::make_shared<Pending>();
    if (!pending->done) return nullptr;
    // Nothing of an exchange, a page or a cookie, is written to the cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (settings.keepOutOfCache) flags |= INTERNET_FLAG_NO_CACHE_WRITE;
    if (settings.secure) flags |= INTERNET_FLAG_SECURE;
    if (!settings.useCookieStore) flags |= INTERNET_FLAG_NO_COOKIES;
    auto context = std::make_unique<PendingContext>(pending);
    InternetHandle handle(HttpOpenRequestA(connection.impl_->handle.get(), verb.c_str(),
                                           objectPath.c_str(), version.c_str(), nullptr,
                                           acceptTypes.empty() ? nullptr : types.data(), flags,
                                           reinterpret_cast<DWORD_PTR>(context.get())));
    if (!handle) return nullptr;
    context.release();  // the handle's closing report frees it
    auto impl = std::make_unique<Impl>();
    impl->handle = std::move(handle);
    impl->pending = std::move(pending);
    return std::unique_ptr<InternetRequest>(new InternetRequest(std::move(impl)));
}

bool InternetRequest::Send(const Text& headers, std::string_view body) {
    Impl& r = *impl_;
    if (!IsSendableHeaderText(headers) || r.Stopped()) return false;
    r.LimitWaits();
    Pending& p = *r.pending;
    p.headers = headers;
    p.body.assign(body);
    p.Start();
    return HttpSendRequestA(r.handle.get(), p.headers.c_str(), static_cast<DWORD>(p.headers.size()),
                            p.body.empty() ? nullptr : p.body.data(),
                            static_cast<DWORD>(p.body.size())) != FALSE ||
           r.Finished();
}

bool InternetRequest::Read(char* buffer, std::size_t size, std::size_t& count) {
    count = 0;
    if (impl_->Stopped()) return false;
    impl_->LimitWaits();
    Pending& pending = *impl_->pending;
    // A read asks for no more than has arrived: a read for more waits to fill
    // its buffer, which a server sending a byte at a time stretches past any
    // limit. Once a pending query has ended, asking again answers at once.
    pending.available = 0;
    for (;;) {
        pending.Start();
        if (InternetQueryDataAvailable(impl_->handle.get(), &pending.available, 0, 0)) break;
        if (!impl_->Finished()) return false;
    }
    if (pending.available == 0) return true;
    pending.buffer.resize(std::min<std::size_t>(size, pending.available));
    pending.got = 0;
    pending.Start();
    if (!InternetReadFile(impl_->handle.get(), pending.buffer.data(),
                          static_cast<DWORD>(pending.buffer.size()), &pending.got) &&
        !impl_->Finished())
        return false;
    count = std::min<std::size_t>(pending.got, pending.buffer.size());
    std::copy_n(pending.buffer.data(), count, buffer);
    return true;
}

std::optional<Text> InternetRequest::RawHeaders(std::size_t bufferSize) {
    Text buffer(bufferSize, '\0');
    DWORD size = static_cast<DWORD>(bufferSize);
    if (!HttpQueryInfoA(impl_->handle.get(), HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size,
                        nullptr))
        return std::nullopt;
    return ToText(buffer);
}

std::optional<Text> InternetRequest::ContentLength(std::size_t bufferSize) {
    Text buffer(bufferSize, '\0');
    DWORD size = static_cast<DWORD>(bufferSize);
    if (!HttpQueryInfoA(impl_->handle.get(), HTTP_QUERY_CONTENT_LENGTH, buffer.data(), &size,
                        nullptr))
        return std::nullopt;
    return ToText(buffer);
}

void InternetRequest::SetDeadline(std::chrono::steady_clock::time_point deadline) {
    impl_->deadline = deadline;
}

void InternetRequest::StopOn(std::stop_token stop) { impl_->stop = std::move(stop); }

std::optional<Text> StoredCookieValue(const Text& url, const Text& name) {
    // HttpOnly cookies too: they are the ones a request carries.
    DWORD size = 0;
    if (!InternetGetCookieExA(url.c_str(), nullptr, nullptr, &size, INTERNET_COOKIE_HTTPONLY,
                              nullptr) ||
        size == 0)
        return std::nullopt;
    Text cookies(size, '\0');
    if (!InternetGetCookieExA(url.c_str(), nullptr, cookies.data(), &size, INTERNET_COOKIE_HTTPONLY,
                              nullptr))
        return std::nullopt;
    cookies.resize(std::min<std::size_t>(size, cookies.size()));
    while (!cookies.empty() && cookies.back() == '\0') cookies.pop_back();
    return CookieValueIn(cookies, name);
}

bool SetStoredCookie(const Text& url, const Text& name, const Text& data) {
    return InternetSetCookieA(url.c_str(), name.c_str(), data.c_str()) != FALSE;
}

}  // namespace lunvexa
