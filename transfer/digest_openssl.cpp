/*
 * Computes MD5 or SHA-1 digests through OpenSSL's EVP interface. Begin returns a context set up
 * for the chosen digest, or an empty one on failure, and End finalises a context into the raw
 * digest bytes. DigestOf hashes memory in one update. FileDigestHex reads a file in 1 MiB blocks,
 * retries reads interrupted by a signal, and returns lowercase hex.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/unique_system_handle.h"
#include "transfer/digest.h"

namespace lunvexa {
namespace {

using UniqueDigestContext = UniquePointer<EVP_MD_CTX, EVP_MD_CTX_free>;

const EVP_MD* Algorithm(DigestKind kind) {
    return kind == DigestKind::Md5 ? EVP_md5() : EVP_sha1();
}

// A context ready for data; empty when the system refuses the digest.
UniqueDigestContext Begin(DigestKind kind) {
    UniqueDigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), Algorithm(kind), nullptr) == 1) return context;
    return {};
}

std::optional<std::string> End(EVP_MD_CTX* context) {
    // EVP_MAX_MD_SIZE bounds every digest EVP produces; size reports how many of those bytes are
    // the digest.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::optional<std::string> DigestOf(DigestKind kind, std::string_view bytes) {
    UniqueDigestContext context = Begin(kind);
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        return std::nullopt;
    return End(context.get());
}

std::optional<std::string> FileDigestHex(DigestKind kind, const Text& path, Text& why) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs this process executes.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    UniqueDigestContext context = Begin(kind);
    if (!context) {
        why = "the system offers no such digest";
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    const std::optional<std::string> digest = End(context.get());
    if (!digest) why = "the digest could not be finished";
    return digest ? std::optional<std::string>(HexOf(*digest)) : std::nullopt;
}

}  // namespace lunvexa
