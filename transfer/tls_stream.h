// TLS over one of our sockets: the system's certificate store, an optional
// extra CA, the server's name checked against its certificate and sent as
// SNI. Each system has its own file behind this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "transfer/socket.h"

namespace lunvexa {

// What a client trusts; shared by every connection of a task.
class TlsTrust {
  public:
    struct Impl;
    explicit TlsTrust(std::unique_ptr<Impl> impl);
    ~TlsTrust();
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    // The system's roots, and caFile's certificates (PEM) when not empty.
    // Empty, with why, when caFile cannot be read.
    static std::shared_ptr<const TlsTrust> Make(const Text& caFile, Text& why);

    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

enum class TlsStart { Ok, NetworkError, Untrusted, Stopped };

// Why a server's certificate was refused, from each system's own verdict.
enum class CertificateFault { UntrustedIssuer, NameMismatch, Expired, Other };

// The refusal in the same words on every system, then the system's own
// detail in brackets.
Text CertificateRefusal(CertificateFault fault, const std::string& host, std::string_view detail);

class TlsStream {
  public:
    struct Impl;
    explicit TlsStream(std::unique_ptr<Impl> impl);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // The handshake over raw, connected, within timeoutMs. why says what
    // failed; for Untrusted, why the certificate was refused.
    static TlsStart Start(Socket& raw, const TlsTrust& trust, const std::string& host,
                          int timeoutMs, const std::atomic<bool>& stop,
                          std::unique_ptr<TlsStream>& out, Text& why);

    IoStatus SendAll(Socket& raw, std::string_view data, int timeoutMs,
                     const std::atomic<bool>& stop);
    IoResult Receive(Socket& raw, char* buffer, std::size_t size, int timeoutMs,
                     const std::atomic<bool>& stop);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lunvexa
