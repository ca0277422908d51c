/*
 * Runs TLS client sessions over a raw Socket with the Windows security package (Schannel).
 * TlsTrust::Make acquires outbound TLS 1.2 client credentials with manual certificate validation,
 * and optionally loads extra CA certificates from a PEM file into a memory store; several streams
 * can start from one trust. TlsStream::Start loops over InitializeSecurityContextA, sending each
 * token and reading more bytes until the handshake completes, then checks the server certificate
 * in VerifyServer and stores the record sizes. SendAll encrypts data record by record; Receive
 * decrypts buffered ciphertext, keeps the bytes of any next record, and hands out plaintext in
 * pieces.
 */
#define SECURITY_WIN32
#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/unique_handle.h"
#include "transfer/tls_stream.h"

namespace lunvexa {
namespace {

// Security handles are structs; each owner holds one on the heap.
struct CredentialsPolicy {
    static CredHandle* Invalid() noexcept { return nullptr; }
    // Frees the credentials first, then deletes the heap struct that held them; the struct is
    // deleted whether or not the free succeeded.
    static bool Close(CredHandle* h) noexcept {
        const bool ok = FreeCredentialsHandle(h) == SEC_E_OK;
        delete h;
        return ok;
    }
};
using UniqueCredentials = UniqueHandle<CredHandle*, CredentialsPolicy>;

struct SecurityContextPolicy {
    static CtxtHandle* Invalid() noexcept { return nullptr; }
    static bool Close(CtxtHandle* h) noexcept {
        // Same order as the credentials: the context is deleted through SSPI, then its heap
        // struct.
        const bool ok = DeleteSecurityContext(h) == SEC_E_OK;
        delete h;
        return ok;
    }
};
using UniqueSecurityContext = UniqueHandle<CtxtHandle*, SecurityContextPolicy>;

struct CertStorePolicy {
    static HCERTSTORE Invalid() noexcept { return nullptr; }
    static bool Close(HCERTSTORE store) noexcept { return CertCloseStore(store, 0) != FALSE; }
};
using UniqueCertStore = UniqueHandle<HCERTSTORE, CertStorePolicy>;

using UniqueCertificate = UniquePointer<const CERT_CONTEXT, CertFreeCertificateContext>;
using UniqueChain = UniquePointer<const CERT_CHAIN_CONTEXT, CertFreeCertificateChain>;
using UniqueContextBuffer = UniquePointer<void, FreeContextBuffer>;

using Clock = std::chrono::steady_clock;

// AddPemCertificates reads one byte past this cap to tell an over-long file from one of exactly
// this size.
constexpr std::size_t kMostCaFileBytes = 1 << 20;
// Each receive asks for 16896 bytes, enough for a 16 KiB record with room for its overhead.
constexpr std::size_t kReadChunk = 16 * 1024 + 512;
// A handshake message or record larger than this is no TLS we speak.
constexpr std::size_t kMostPendingBytes = 64 * 1024;

// The SSL policy's "unknown CA" flag, which the Internet client's header
// names; this file does not otherwise need that header.
constexpr DWORD kIgnoreUnknownCa = 0x00000100;
// Set in fdwChecks only for an address host that NamesAddress has already matched, so the policy's
// own name check is skipped.
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

// With ALLOCATE_MEMORY the package allocates each output token, which SendToken frees;
// MANUAL_CRED_VALIDATION leaves the certificate check to VerifyServer once the handshake is done.
constexpr unsigned long kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                        ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                        ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

// Eight hex digits of the status as unsigned, e.g. -2146893048 gives "0x80090308"; the 16-byte
// buffer holds those 10 characters and the terminator.
Text Code(long status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(status));
    return text;
}

// Each "BEGIN CERTIFICATE" block of a PEM file into store; false when the
// file cannot be read or holds no certificate.
bool AddPemCertificates(const Text& path, HCERTSTORE store) {
    // Reads up to kMostCaFileBytes + 1 bytes; gcount gives the size really read, so a file of
    // 1048577 bytes or more is refused while one of exactly 1 MiB passes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string pem(kMostCaFileBytes + 1, '\0');
    in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
    pem.resize(static_cast<std::size_t>(in.gcount()));
    if (pem.size() > kMostCaFileBytes) return false;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    // Each search resumes at the previous END marker, so blocks never overlap; a BEGIN with no END
    // after it ends the scan.
    for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = pem.substr(at, end + kEnd.size() - at);
        at = end;
        DWORD size = 0;
        // First call only sizes the DER output; a block that fails to decode is skipped, not
        // fatal.
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        // REPLACE_EXISTING lets a certificate repeated in the file be added again, and each such
        // repeat still counts.
        if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            ++added;
    }
    return added > 0;
}

std::wstring Wide(const std::string& text) {
    // Length -1 makes the count include the terminator: "example.org" gives n = 12, and the resize
    // leaves 11 characters; a failed conversion gives an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// Maps a chain-policy status to the shared fault kinds; any other value, including raw chain trust
// bits, becomes Other.
CertificateFault FaultOf(long status) {
    switch (static_cast<unsigned long>(status)) {
        case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
            return CertificateFault::NameMismatch;
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
        case static_cast<unsigned long>(CERT_E_CHAINING):
        case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
            return CertificateFault::UntrustedIssuer;
        case static_cast<unsigned long>(CERT_E_EXPIRED):
            return CertificateFault::Expired;
        default:
            return CertificateFault::Other;
    }
}

// The shared words, then the system's code.
Text Refusal(long status, const std::string& host) {
    return CertificateRefusal(FaultOf(status), host, Code(status));
}

}  // namespace

struct TlsTrust::Impl {
    // Shared by every stream started from this trust; Start only borrows it.
    UniqueCredentials credentials;
    UniqueCertStore extraRoots;  // empty when no CA file was given
};

struct TlsStream::Impl {
    UniqueSecurityContext context;
    // Filled after the handshake; SendAll sizes each record's header, data and trailer from it.
    SecPkgContext_StreamSizes sizes{};
    // Can already hold ciphertext that came after the last handshake message.
    std::string incoming;  // received and not yet decrypted
    std::string plain;     // decrypted and not yet handed out
    bool ended = false;    // the peer closed the TLS session
};

namespace {

using UniqueLocalMemory = UniquePointer<void, LocalFree>;

bool ParseIp(const std::string& host, std::string& bytes) {
    unsigned char v6[16];
    if (inet_pton(AF_INET, host.c_str(), v6) == 1) {
        bytes.assign(reinterpret_cast<const char*>(v6), 4);
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), v6) == 1) {
        bytes.assign(reinterpret_cast<const char*>(v6), 16);
        return true;
    }
    return false;
}

bool IsIpLiteral(const std::string& host) {
    std::string bytes;
    return ParseIp(host, bytes);
}

// Whether the certificate's subject alternative names hold the address.
bool NamesAddress(const CERT_CONTEXT* certificate, const std::string& host) {
    // Compares raw bytes, so an entry matches only with the same length and value; the subject's
    // common name is not consulted.
    std::string wanted;
    if (!ParseIp(host, wanted)) return false;
    const CERT_INFO* info = certificate->pCertInfo;
    const CERT_EXTENSION* names =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!names) return false;
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData,
                             names->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &size))
        return false;
    // The ALLOC flag made the decoder allocate the result, which LocalFree releases here.
    UniqueLocalMemory owned(decoded);
    for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            std::string_view(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                             entry.IPAddress.cbData) == wanted)
            return true;
    }
    return false;
}

// Runs the SSL chain policy for the server name with the given checks ignored; returns
// GetLastError when the call itself fails, else the policy's error, 0 meaning accepted.
long CheckPolicy(const CERT_CHAIN_CONTEXT* chain, std::wstring& host, DWORD ignore) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = ignore;
    ssl.pwszServerName = host.data();
    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof para;
    para.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status))
        return static_cast<long>(GetLastError());
    return static_cast<long>(status.dwError);
}

// Checks the server's certificate chain and name; the system's roots, or
// the extra CA as the chain's root.
bool VerifyServer(const CtxtHandle& context, const TlsTrust::Impl& trust, const std::string& host,
                  Text& why) {
    // The package stores the certificate into server's slot; the UniqueCertificate frees it on
    // every return.
    UniqueCertificate server;
    if (QueryContextAttributesA(const_cast<CtxtHandle*>(&context), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                const_cast<CERT_CONTEXT**>(server.put())) != SEC_E_OK ||
        !server) {
        why = "the server sent no certificate";
        return false;
    }
    // A collection of the certificates the server sent and the extra CA roots, so the chain can be
    // built through them alongside the system's stores.
    UniqueCertStore candidates(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!candidates) {
        why = "cannot check the server's certificate";
        return false;
    }
    CertAddStoreToCollection(candidates.get(), server.get()->hCertStore, 0, 0);
    if (trust.extraRoots) CertAddStoreToCollection(candidates.get(), trust.extraRoots.get(), 0, 0);
    // Asks the chain for the server-authentication usage.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    UniqueChain chain;
    if (!CertGetCertificateChain(nullptr, server.get(), nullptr, candidates.get(), &para, 0,
                                 nullptr, chain.put())) {
        why = "cannot check the server's certificate (" + Code(static_cast<long>(GetLastError())) +
              ")";
        return false;
    }
    // The chain's own verdict first: the policy check below does not
    // refuse an unknown root on every system.
    DWORD allowed = CERT_TRUST_IS_NOT_TIME_NESTED;
    // The last simple chain ends in the root the whole chain was built to.
    const CERT_SIMPLE_CHAIN* simple =
        chain.get()->cChain > 0 ? chain.get()->rgpChain[chain.get()->cChain - 1] : nullptr;
    // Only an exact copy of an extra CA certificate as that root lets the untrusted-root bit pass.
    if (trust.extraRoots && simple && simple->cElement > 0) {
        const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        UniqueCertificate known(CertFindCertificateInStore(
            trust.extraRoots.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
        if (known) allowed |= CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
    // E.g. status UNTRUSTED_ROOT | NOT_TIME_NESTED with a root from the CA file leaves errors at
    // 0.
    const DWORD errors = chain.get()->TrustStatus.dwErrorStatus & ~allowed;
    // A partial chain is refused as an untrusted issuer, the same as an unknown root.
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
        why = Refusal(CERT_E_UNTRUSTEDROOT, host);
        return false;
    }
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
        why = Refusal(CERT_E_EXPIRED, host);
        return false;
    }
    if (errors) {
        // The remaining bits go raw to Refusal, so the fault is Other and the text shows the bits
        // in hex.
        why = Refusal(static_cast<long>(errors), host);
        return false;
    }
    // Without this the policy check would refuse the same extra root the chain check just
    // accepted.
    DWORD ignore = (allowed & CERT_TRUST_IS_UNTRUSTED_ROOT) ? kIgnoreUnknownCa : 0;
    // An address is matched against the certificate's addresses here: not
    // every system's policy check does.
    const bool address = IsIpLiteral(host);
    if (address) {
        if (!NamesAddress(server.get(), host)) {
            why = Refusal(CERT_E_CN_NO_MATCH, host);
            return false;
        }
        ignore |= kIgnoreNameMismatch;
    }
    // The host is widened through the ANSI code page for the policy's server name.
    std::wstring name = Wide(host);
    const long status = CheckPolicy(chain.get(), name, ignore);
    if (status != 0) {
        why = Refusal(status, host);
        return false;
    }
    return true;
}

// Sends a token the security package produced, and frees it.
IoStatus SendToken(Socket& raw, SecBuffer& token, int timeoutMs, const std::atomic<bool>& stop) {
    // Taken before the empty check so the buffer is freed on every path.
    UniqueContextBuffer owned(token.pvBuffer);
    if (token.cbBuffer == 0 || !token.pvBuffer) return IoStatus::Ok;
    return raw.RawSendAll(
        std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer), timeoutMs,
        stop);
}

IoStatus ReadMore(Socket& raw, std::string& into, int timeoutMs, const std::atomic<bool>& stop) {
    // Checked before reading, so into can reach 64 KiB plus one chunk before the next call
    // refuses.
    if (into.size() > kMostPendingBytes) return IoStatus::Failed;
    char chunk[kReadChunk];
    const IoResult r = raw.RawReceive(chunk, sizeof chunk, timeoutMs, stop);
    // Bytes are appended only on Ok; other statuses leave into as it was.
    if (r.status == IoStatus::Ok) into.append(chunk, r.bytes);
    return r.status;
}

}  // namespace

TlsTrust::TlsTrust(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsTrust::~TlsTrust() = default;

std::shared_ptr<const TlsTrust> TlsTrust::Make(const Text& caFile, Text& why) {
    auto impl = std::make_unique<Impl>();
    // With no CA file only the system's roots are trusted.
    if (!caFile.empty()) {
        impl->extraRoots.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
        if (!impl->extraRoots || !AddPemCertificates(caFile, impl->extraRoots.get())) {
            why = "cannot read the CA file " + caFile;
            return nullptr;
        }
    }
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    // No client certificate is offered, and Schannel itself does not validate the server.
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    auto credentials = std::make_unique<CredHandle>();
    TimeStamp expiry{};
    char package[] = UNISP_NAME_A;
    const SECURITY_STATUS status =
        AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                  nullptr, nullptr, credentials.get(), &expiry);
    // On failure the unique_ptr deletes the unused struct without FreeCredentialsHandle; ownership
    // moves to the handle only after success.
    if (status != SEC_E_OK) {
        why = "TLS is not available (" + Code(status) + ")";
        return nullptr;
    }
    impl->credentials.reset(credentials.release());
    return std::make_shared<const TlsTrust>(std::move(impl));
}

TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsStream::~TlsStream() = default;

TlsStart TlsStream::Start(Socket& raw, const TlsTrust& trust, const std::string& host,
                          int timeoutMs, const std::atomic<bool>& stop,
                          std::unique_ptr<TlsStream>& out, Text& why) {
    // One deadline covers the whole handshake; RemainingMs shrinks each wait as time passes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto impl = std::make_unique<Impl>();
    // A non-owning pointer: the trust must stay alive while Start runs.
    CredHandle* credentials = trust.impl().credentials.get();
    std::string in;
    // A copy because InitializeSecurityContextA takes a non-const name.
    std::string target = host;
    auto network = [&](IoStatus io) {
        if (io == IoStatus::Stopped) return TlsStart::Stopped;
        why = io == IoStatus::TimedOut ? Text("the TLS handshake timed out")
                                       : Text("the connection broke in the TLS handshake");
        return TlsStart::NetworkError;
    };
    for (bool first = true;;) {
        // The second buffer comes back as SECBUFFER_EXTRA with the count of input bytes the call
        // did not use.
        SecBuffer inBuffers[2] = {
            {static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
        SecBuffer outBuffers[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, outBuffers};
        unsigned long attributes = 0;
        SECURITY_STATUS status;
        if (first) {
            // The context is kept only on CONTINUE_NEEDED or OK; otherwise its struct is deleted
            // here.
            auto context = std::make_unique<CtxtHandle>();
            status = InitializeSecurityContextA(credentials, nullptr, target.data(), kContextFlags,
                                                0, 0, nullptr, 0, context.get(), &outDesc,
                                                &attributes, nullptr);
            if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)
                impl->context.reset(context.release());
            first = false;
        } else {
            status = InitializeSecurityContextA(credentials, impl->context.get(), target.data(),
                                                kContextFlags, 0, 0, &inDesc, 0, nullptr, &outDesc,
                                                &attributes, nullptr);
        }
        // The input holds only part of a message: the same bytes are offered again with more
        // appended.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            UniqueContextBuffer unused(outBuffers[0].pvBuffer);
            if (IoStatus io = ReadMore(raw, in, RemainingMs(deadline), stop); io != IoStatus::Ok)
                return network(io);
            continue;
        }
        if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_OK) {
            UniqueContextBuffer unused(outBuffers[0].pvBuffer);
            why = "the TLS handshake failed (" + Code(status) + ")";
            return TlsStart::NetworkError;
        }
        if (IoStatus io = SendToken(raw, outBuffers[0], RemainingMs(deadline), stop);
            io != IoStatus::Ok)
            return network(io);
        // Keeps only the unused tail: with 5000 bytes in and 1200 reported extra, the first 3800
        // are erased; without EXTRA everything was consumed.
        if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer <= in.size())
            in.erase(0, in.size() - inBuffers[1].cbBuffer);
        else
            in.clear();
        // Any bytes still in in belong to the session and go on to incoming below.
        if (status == SEC_E_OK) break;
        // Leftover bytes are fed to the next call before reading from the socket.
        if (in.empty()) {
            if (IoStatus io = ReadMore(raw, in, RemainingMs(deadline), stop); io != IoStatus::Ok)
                return network(io);
        }
    }
    // Done only now, because the credentials asked for manual validation.
    if (!VerifyServer(*impl->context.get(), trust.impl(), host, why)) return TlsStart::Untrusted;
    if (QueryContextAttributesA(impl->context.get(), SECPKG_ATTR_STREAM_SIZES, &impl->sizes) !=
        SEC_E_OK) {
        why = "the TLS session has no record sizes";
        return TlsStart::NetworkError;
    }
    // Ciphertext received with the last handshake message is the first thing Receive decrypts.
    impl->incoming = std::move(in);
    out = std::make_unique<TlsStream>(std::move(impl));
    return TlsStart::Ok;
}

IoStatus TlsStream::SendAll(Socket& raw, std::string_view data, int timeoutMs,
                            const std::atomic<bool>& stop) {
    const SecPkgContext_StreamSizes& sizes = impl_->sizes;
    std::string record;
    while (!data.empty()) {
        // Records carry at most cbMaximumMessage bytes: with 16384, 40000 bytes go out as 16384,
        // 16384 and 7232.
        const std::size_t n = std::min<std::size_t>(data.size(), sizes.cbMaximumMessage);
        record.assign(sizes.cbHeader + n + sizes.cbTrailer, '\0');
        std::memcpy(record.data() + sizes.cbHeader, data.data(), n);
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + n},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        if (EncryptMessage(impl_->context.get(), 0, &desc, 0) != SEC_E_OK) return IoStatus::Failed;
        // The sizes reported back after encryption give the real record length, which can be
        // shorter than the buffer.
        const std::size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (IoStatus io = raw.RawSendAll(std::string_view(record.data(), length), timeoutMs, stop);
            io != IoStatus::Ok)
            return io;
        data.remove_prefix(n);
    }
    return IoStatus::Ok;
}

IoResult TlsStream::Receive(Socket& raw, char* buffer, std::size_t size, int timeoutMs,
                            const std::atomic<bool>& stop) {
    // One deadline for the call; each read gets what is left of it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Impl& s = *impl_;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {IoStatus::Stopped, 0};
        if (!s.plain.empty()) {
            // At most size bytes go out; the rest stays for the next call.
            const std::size_t n = std::min(size, s.plain.size());
            std::memcpy(buffer, s.plain.data(), n);
            s.plain.erase(0, n);
            return {IoStatus::Ok, n};
        }
        // After the peer's close, buffered plaintext is still handed out first, then Closed.
        if (s.ended) return {IoStatus::Closed, 0};
        if (!s.incoming.empty()) {
            // Decrypted in place: the package turns the spare buffers into header, data, trailer
            // and extra.
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(s.incoming.size()), SECBUFFER_DATA, s.incoming.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(s.context.get(), &desc, 0, nullptr);
            if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) {
                std::string extra;
                // Data and extra point into incoming, so both are copied out before incoming is
                // replaced.
                for (const SecBuffer& b : buffers) {
                    if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
                        s.plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                    else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0)
                        extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                }
                s.incoming = std::move(extra);
                // The record that ended the session may still have carried data, which is handed
                // out before Closed.
                if (status == SEC_I_CONTEXT_EXPIRED) s.ended = true;
                continue;
            }
            // A renegotiation is not followed: the reply goes on over a new
            // connection, from the byte reached.
            if (status != SEC_E_INCOMPLETE_MESSAGE) return {IoStatus::Failed, 0};
        }
        // A stream cut without the peer's closing record is a broken one: the
        // reply may have been cut short.
        const IoStatus io = ReadMore(raw, s.incoming, RemainingMs(deadline), stop);
        // The socket closing before the peer's closing record counts as failure.
        if (io == IoStatus::Closed) return {IoStatus::Failed, 0};
        // Timeouts, stops and failures pass through unchanged.
        if (io != IoStatus::Ok) return {io, 0};
    }
}

}  // namespace lunvexa
