/*
 * Implements TlsTrust and TlsStream on OpenSSL. TlsTrust::Make builds one client SSL_CTX that
 * verifies the peer, refuses anything below TLS 1.2, and trusts the default verify paths plus an
 * optional CA file. TlsStream::Start makes an SSL from that context on the socket's descriptor,
 * binds the expected name or IP address, and drives SSL_connect. Whenever the library wants to
 * read or write, it waits on the socket until one deadline. SendAll and Receive retry the same way
 * through WaitFor. The thread's error queue is cleared around each call so a stale entry is never
 * reported for a later failure.
 */
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <climits>

#include "foundation/unique_handle.h"
#include "transfer/tls_stream.h"

namespace lunvexa {

struct TlsTrust::Impl {
    UniquePointer<SSL_CTX, SSL_CTX_free> context;
};

struct TlsStream::Impl {
    UniquePointer<SSL, SSL_free> ssl;
};

namespace {

using Clock = std::chrono::steady_clock;

// Sixteen bytes hold either form of address; the parsed value itself is discarded.
bool IsIpLiteral(const std::string& host) {
    unsigned char scratch[16];
    return ::inet_pton(AF_INET, host.c_str(), scratch) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

// Only the earliest queued error is reported; code 0 means the failure queued nothing.
// ERR_error_string_n truncates to the buffer and terminates it.
Text LibraryError() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "the TLS handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return Text("the TLS handshake failed: ") + text;
}

// After a call that did not complete: waits for what it wants, or says how
// the stream ended.
IoStatus WaitFor(Socket& raw, SSL* ssl, int result, int timeoutMs, const std::atomic<bool>& stop) {
    // Callers clear the error queue before the failing call, so SSL_get_error reads this call's
    // own reason.
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return raw.Wait(false, timeoutMs, stop);
        case SSL_ERROR_WANT_WRITE:
            return raw.Wait(true, timeoutMs, stop);
        // Only a peer's closing record counts as Closed; every other failure is Failed.
        case SSL_ERROR_ZERO_RETURN:
            return IoStatus::Closed;
        default:
            return IoStatus::Failed;
    }
}

// Verify codes not listed here map to Other.
CertificateFault FaultOf(long verified) {
    switch (verified) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CertificateFault::NameMismatch;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_CERT_UNTRUSTED:
            return CertificateFault::UntrustedIssuer;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CertificateFault::Expired;
        default:
            return CertificateFault::Other;
    }
}

}  // namespace

TlsTrust::TlsTrust(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsTrust::~TlsTrust() = default;

std::shared_ptr<const TlsTrust> TlsTrust::Make(const Text& caFile, Text& why) {
    // A task's thread may still free its TLS objects while the process
    // ends; the library must not have torn itself down under it.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    auto impl = std::make_unique<Impl>();
    impl->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = impl->context.get();
    if (!context) {
        why = "TLS is not available";
        return nullptr;
    }
    // With SSL_VERIFY_PEER and no callback, a bad chain fails the handshake, and Start reads the
    // reason from SSL_get_verify_result.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    // The suites in the order browsers offer them: AES-128 costs both ends
    // less than AES-256, the library's first choice.
    SSL_CTX_set_ciphersuites(context,
                             "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384");
    // Records are read many at a time rather than in two calls each.
    SSL_CTX_set_read_ahead(context, 1);
    // With read-ahead, this 64 KiB buffer lets one read take in several records.
    SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
    // On failure the half-built context is freed with impl. The queue is cleared so the error does
    // not surface in a later handshake on this thread.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        why = "cannot read the CA file " + caFile;
        return nullptr;
    }
    return std::make_shared<const TlsTrust>(std::move(impl));
}

TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsStream::~TlsStream() = default;

TlsStart TlsStream::Start(Socket& raw, const TlsTrust& trust, const std::string& host,
                          int timeoutMs, const std::atomic<bool>& stop,
                          std::unique_ptr<TlsStream>& out, Text& why) {
    // Clearing first makes LibraryError report only this handshake's error.
    ERR_clear_error();
    auto impl = std::make_unique<Impl>();
    impl->ssl.reset(SSL_new(trust.impl().context.get()));
    SSL* ssl = impl->ssl.get();
    // OpenSSL's descriptor-based I/O does not close the socket, so raw keeps ownership.
    if (!ssl || SSL_set_fd(ssl, raw.Handle()) != 1) {
        why = LibraryError();
        return TlsStart::NetworkError;
    }
    // A wildcard must be a whole label: "*.example.com" matches, "w*.example.com" does not.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // SNI carries only DNS names, so an IP literal is checked against the certificate's IP entries
    // and sends no server name.
    if (IsIpLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
            why = "cannot check the certificate against " + host;
            return TlsStart::Untrusted;
        }
    } else if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
               SSL_set1_host(ssl, host.c_str()) != 1) {
        why = "cannot check the certificate against " + host;
        return TlsStart::Untrusted;
    }
    // One deadline spans all of the handshake's round trips; each wait gets only what remains of
    // it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1) break;
        const int error = SSL_get_error(ssl, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const IoStatus w = raw.Wait(error == SSL_ERROR_WANT_WRITE, RemainingMs(deadline), stop);
            if (w == IoStatus::Stopped) return TlsStart::Stopped;
            if (w != IoStatus::Ok) {
                why = w == IoStatus::TimedOut ? Text("the TLS handshake timed out")
                                              : Text("the connection broke in the TLS handshake");
                return TlsStart::NetworkError;
            }
            continue;
        }
        // The verify result is read before the generic error, so a refused certificate comes back
        // as Untrusted with its reason, not as a bare handshake failure.
        if (const long verified = SSL_get_verify_result(ssl); verified != X509_V_OK) {
            ERR_clear_error();
            why = CertificateRefusal(FaultOf(verified), host,
                                     X509_verify_cert_error_string(verified));
            return TlsStart::Untrusted;
        }
        why = LibraryError();
        ERR_clear_error();
        return TlsStart::NetworkError;
    }
    // out is set only on success; on every other path impl frees the SSL.
    out = std::make_unique<TlsStream>(std::move(impl));
    return TlsStart::Ok;
}

IoStatus TlsStream::SendAll(Socket& raw, std::string_view data, int timeoutMs,
                            const std::atomic<bool>& stop) {
    SSL* ssl = impl_->ssl.get();
    while (!data.empty()) {
        if (stop.load(std::memory_order_relaxed)) return IoStatus::Stopped;
        ERR_clear_error();
        // Data longer than INT_MAX goes in several writes.
        const int chunk = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
        const int r = SSL_write(ssl, data.data(), chunk);
        if (r > 0) {
            data.remove_prefix(static_cast<std::size_t>(r));
            continue;
        }
        const IoStatus w = WaitFor(raw, ssl, r, timeoutMs, stop);
        ERR_clear_error();
        // A close during a send means not all data went out, so it is reported as Failed. Each
        // wait here gets the full timeoutMs afresh.
        if (w != IoStatus::Ok) return w == IoStatus::Closed ? IoStatus::Failed : w;
    }
    return IoStatus::Ok;
}

IoResult TlsStream::Receive(Socket& raw, char* buffer, std::size_t size, int timeoutMs,
                            const std::atomic<bool>& stop) {
    SSL* ssl = impl_->ssl.get();
    // A single deadline bounds all retries, so repeated waits cannot stretch one Receive past
    // timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {IoStatus::Stopped, 0};
        ERR_clear_error();
        const int r = SSL_read(ssl, buffer, chunk);
        // Returns after the first read that yields data, which may be fewer bytes than size.
        if (r > 0) return {IoStatus::Ok, static_cast<std::size_t>(r)};
        // A stream cut without the peer's closing record is a broken one: the
        // reply may have been cut short.
        const IoStatus w = WaitFor(raw, ssl, r, RemainingMs(deadline), stop);
        ERR_clear_error();
        // Closed reaches the caller only when the peer ended the stream with its closing record.
        if (w != IoStatus::Ok) return {w, 0};
    }
}

}  // namespace lunvexa
