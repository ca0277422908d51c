/*
 * Computes MD5 or SHA-1 digests through the Windows CNG interface. HashRun opens the algorithm
 * provider, asks it for the digest length and creates a hash object. If any step fails the hash
 * stays empty and Ready reports false, so callers check Ready before Add or Finish. DigestOf feeds
 * memory in chunks, and FileDigestHex feeds a file in 1 MiB reads and returns lowercase hex
 * through HexOf.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <vector>

#include "foundation/unique_system_handle.h"
#include "transfer/digest.h"
#include "transfer/wide_path.h"

namespace lunvexa {
namespace {

struct AlgorithmPolicy {
    static BCRYPT_ALG_HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(BCRYPT_ALG_HANDLE h) noexcept {
        // CNG calls return an NTSTATUS, where a non-negative value is success; every call below
        // uses the same test.
        return BCryptCloseAlgorithmProvider(h, 0) >= 0;
    }
};
struct HashPolicy {
    static BCRYPT_HASH_HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(BCRYPT_HASH_HANDLE h) noexcept { return BCryptDestroyHash(h) >= 0; }
};
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmPolicy>;
using UniqueHash = UniqueHandle<BCRYPT_HASH_HANDLE, HashPolicy>;

// One digest in progress: the provider outlives the hash made from it.
class HashRun {
  public:
    explicit HashRun(DigestKind kind) {
        const wchar_t* name =
            kind == DigestKind::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA1_ALGORITHM;
        if (BCryptOpenAlgorithmProvider(algorithm_.put(), name, nullptr, 0) < 0) return;
        DWORD size = 0, got = 0;
        if (BCryptGetProperty(algorithm_.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                              sizeof size, &got, 0) < 0)
            return;
        length_ = size;
        if (BCryptCreateHash(algorithm_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0) < 0)
            hash_.reset();
    }
    bool Ready() const { return static_cast<bool>(hash_); }
    bool Add(const void* data, std::size_t size) {
        return BCryptHashData(hash_.get(), static_cast<PUCHAR>(const_cast<void*>(data)),
                              static_cast<ULONG>(size), 0) >= 0;
    }
    std::optional<std::string> Finish() {
        // length_ is the size the provider reported, 16 bytes for MD5 and 20 for SHA-1, so the
        // buffer is exactly what BCryptFinishHash fills.
        std::string digest(length_, '\0');
        if (BCryptFinishHash(hash_.get(), reinterpret_cast<PUCHAR>(digest.data()),
                             static_cast<ULONG>(digest.size()), 0) < 0)
            return std::nullopt;
        return digest;
    }

  private:
    // Members are destroyed in reverse declaration order, so declaring algorithm_ first destroys
    // hash_ before its provider.
    UniqueAlgorithm algorithm_;
    UniqueHash hash_;
    std::size_t length_ = 0;
};

}  // namespace

std::optional<std::string> DigestOf(DigestKind kind, std::string_view bytes) {
    HashRun run(kind);
    if (!run.Ready()) return std::nullopt;
    // At most 4 GiB at a time: ULONG counts.
    while (bytes.size() > 0) {
        // A 2.5 GiB input is fed as 1 GiB, 1 GiB, then 0.5 GiB.
        const std::size_t chunk = bytes.size() > (1u << 30) ? (1u << 30) : bytes.size();
        if (!run.Add(bytes.data(), chunk)) return std::nullopt;
        bytes.remove_prefix(chunk);
    }
    return run.Finish();
}

std::optional<std::string> FileDigestHex(DigestKind kind, const Text& path, Text& why) {
    // The share flags let other processes keep reading, writing or deleting the file while it is
    // hashed.
    UniqueFile file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        why = "cannot open " + path + " (error " + std::to_string(GetLastError()) + ")";
        return std::nullopt;
    }
    HashRun run(kind);
    if (!run.Ready()) {
        why = "the system offers no such digest";
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            why = "cannot read " + path + " (error " + std::to_string(GetLastError()) + ")";
            return std::nullopt;
        }
        // A synchronous ReadFile that succeeds with zero bytes read marks the end of the file.
        if (got == 0) break;
        if (!run.Add(buffer.data(), got)) {
            why = "the digest failed";
            return std::nullopt;
        }
    }
    const std::optional<std::string> digest = run.Finish();
    if (!digest) why = "the digest could not be finished";
    return digest ? std::optional<std::string>(HexOf(*digest)) : std::nullopt;
}

}  // namespace lunvexa
