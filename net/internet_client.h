// The operating system's Internet client as the request operations see it:
// an Internet handle, a connection and a request, each released by its owner
// (request before connection before Internet handle), and the shared cookie
// store. One header, one adapter per build; callers
// go through exchange.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

// How one request goes. Every request is fetched afresh from the server
// and follows no redirect (exchange.h does).
struct RequestSettings {
    bool secure = false;  // over TLS
    bool useCookieStore = true;
    // The reply is kept out of the system's cache (a build may say so in a
    // Cache-Control line).
    bool keepOutOfCache = false;
};

enum class AccessType { Direct = 1, Proxy = 3 };

class InternetConnection;
class InternetRequest;

// The Internet handle: the user agent and how to reach the network.
class InternetSession {
  public:
    // proxy: for AccessType::Proxy, a proxy list such as "http=host:port".
    static std::unique_ptr<InternetSession> Open(const Text& agent, AccessType access,
                                                 const Text& proxy = {});
    ~InternetSession();
    InternetSession(const InternetSession&) = delete;
    InternetSession& operator=(const InternetSession&) = delete;

    // From now on the system's configured proxy settings apply.
    void UseSystemProxySettings();

    struct Impl;

  private:
    explicit InternetSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class InternetConnection;
};

// A connection to one host and port (0: the default port of the request).
class InternetConnection {
  public:
    static std::unique_ptr<InternetConnection> Open(InternetSession& session, const Text& host,
                                                    int port, const Text& user = {},
                                                    const Text& password = {});
    ~InternetConnection();
    InternetConnection(const InternetConnection&) = delete;
    InternetConnection& operator=(const InternetConnection&) = delete;

    // No credentials for a proxy.
    void ClearProxyCredentials();

    struct Impl;

  private:
    explicit InternetConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class InternetRequest;
};

// One request; the session and connection it was opened on outlive it.
class InternetRequest {
  public:
    static std::unique_ptr<InternetRequest> Open(InternetConnection& connection, const Text& verb,
                                                 const Text& objectPath, const Text& version,
                                                 const std::vector<Text>& acceptTypes,
                                                 RequestSettings settings);
    ~InternetRequest();
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;

    // Sends the request with the extra header text and body; true once the
    // response's headers have arrived, past any interim one. A redirect is
    // that response.
    bool Send(const Text& headers, std::string_view body);

    // Up to size bytes of the body. False on an error; true with count 0 at
    // the end of the body.
    bool Read(char* buffer, std::size_t size, std::size_t& count);

    // The final response's status line and header lines, each ended by CR LF,
    // and the closing empty line. Empty when the text and its terminating
    // NUL do not fit in bufferSize bytes, or when there is no response.
    std::optional<Text> RawHeaders(std::size_t bufferSize);

    // The Content-Length value as text, when the response has one that fits.
    std::optional<Text> ContentLength(std::size_t bufferSize);

    // From the deadline on, or once a stop is requested (from any thread),
    // Send and Read fail: a waiting one gives up within a moment and no
    // further byte is read. Set before Send.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    void StopOn(std::stop_token stop);

    struct Impl;

  private:
    explicit InternetRequest(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The value of the stored cookie named name that a request to the address
// would carry; nothing when the store holds none for it.
std::optional<Text> StoredCookieValue(const Text& url, const Text& name);

// Stores a cookie for the address (an "http://" address of the host) in the
// store every request of the process shares.
bool SetStoredCookie(const Text& url, const Text& name, const Text& data);

}  // namespace lunvexa
