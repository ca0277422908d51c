/*
 * Implements VerifyP256Signature with Windows CNG. Digest hashes the program in pieces with
 * SHA-256; the uncompressed point is then packed into a public-key blob, imported, and used to
 * verify the raw signature against that digest. Every CNG handle is held by a UniqueHandle with a
 * policy, so it is released on each return path, and each failure sets why to the step and its
 * status.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/unique_handle.h"
#include "update/program_signature.h"

namespace lunvexa {
namespace {

// Each policy tells UniqueHandle what an empty handle is and how that kind is released.
struct AlgorithmPolicy {
    static BCRYPT_ALG_HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(BCRYPT_ALG_HANDLE h) noexcept {
        return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(h, 0));
    }
};
struct KeyPolicy {
    static BCRYPT_KEY_HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(BCRYPT_KEY_HANDLE h) noexcept { return BCRYPT_SUCCESS(BCryptDestroyKey(h)); }
};
struct HashPolicy {
    static BCRYPT_HASH_HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(BCRYPT_HASH_HANDLE h) noexcept {
        return BCRYPT_SUCCESS(BCryptDestroyHash(h));
    }
};
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmPolicy>;
using UniqueKey = UniqueHandle<BCRYPT_KEY_HANDLE, KeyPolicy>;
using UniqueHash = UniqueHandle<BCRYPT_HASH_HANDLE, HashPolicy>;

constexpr ULONG kCoordinate = 32;
// The code treats this status as a wrongly signed download and gives it its own reason rather than
// a status code.
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

// For a status of 5, why ends in (0x00000005); returning false lets callers refuse in one
// statement.
bool Refuse(Text& why, const char* step, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    why = ConcatText(step, " (", code, ")");
    return false;
}

// SHA-256 of the first length bytes; the hash object lives in memory of our
// own, as Windows 7 wants.
bool Digest(const FileBytesAt& read, std::uint64_t length, UCHAR (&digest)[32], Text& why) {
    UniqueAlgorithm algorithm;
    NTSTATUS s = BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system offers no SHA-256", s);
    DWORD objectSize = 0;
    ULONG got = 0;
    s = BCryptGetProperty(algorithm.get(), BCRYPT_OBJECT_LENGTH,
                          reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got, 0);
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system offers no SHA-256", s);
    // The hash object's buffer must outlive hash; because it is declared first, it is destroyed
    // after it.
    std::vector<UCHAR> object(objectSize);
    UniqueHash hash;
    s = BCryptCreateHash(algorithm.get(), hash.put(), object.data(), objectSize, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system offers no SHA-256", s);
    // Reads at most kSignedReadPiece bytes at a time, so 150000 bytes go as 65536, 65536 and
    // 18928. An empty piece stops the loop, which would otherwise never advance.
    for (std::uint64_t at = 0; at < length;) {
        Bytes piece = read(
            at, static_cast<std::size_t>(std::min<std::uint64_t>(length - at, kSignedReadPiece)));
        if (piece.empty()) {
            why = "the download cannot be read back";
            return false;
        }
        s = BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(piece.data()),
                           static_cast<ULONG>(piece.size()), 0);
        if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system cannot hash the download", s);
        at += piece.size();
    }
    s = BCryptFinishHash(hash.get(), digest, sizeof digest, 0);
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system cannot hash the download", s);
    return true;
}

}  // namespace

bool VerifyP256Signature(std::string_view publicKey, std::string_view signature,
                         const FileBytesAt& read, std::uint64_t length, Text& why) {
    UCHAR digest[32];
    if (!Digest(read, length, digest, why)) return false;

    UniqueAlgorithm ecdsa;
    NTSTATUS s = BCryptOpenAlgorithmProvider(ecdsa.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system offers no ECDSA on P-256", s);
    // The point without its leading 0x04, after the blob's header.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate);
    // The blob header names a public P-256 key with 32-byte coordinates, and x and y follow it.
    // They are copied from after the key's first byte, which CheckSignedProgram has checked is
    // 0x04 in a 65-byte key.
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kCoordinate};
    std::copy_n(reinterpret_cast<const UCHAR*>(&header), sizeof header, blob.data());
    std::copy_n(reinterpret_cast<const UCHAR*>(publicKey.data()) + 1, 2 * kCoordinate,
                blob.data() + sizeof header);
    UniqueKey key;
    s = BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(), blob.data(),
                            static_cast<ULONG>(blob.size()), 0);
    if (!BCRYPT_SUCCESS(s))
        return Refuse(why, "the system does not take the build's update key", s);

    // Copied because the call takes a non-const pointer; the 64 bytes are r then s, as the trailer
    // stores them.
    std::vector<UCHAR> raw(signature.begin(), signature.end());
    s = BCryptVerifySignature(key.get(), nullptr, digest, sizeof digest, raw.data(),
                              static_cast<ULONG>(raw.size()), 0);
    if (s == kInvalidSignature) {
        why = "the signature is not the maker's over this program";
        return false;
    }
    if (!BCRYPT_SUCCESS(s)) return Refuse(why, "the system cannot check the signature", s);
    return true;
}

}  // namespace lunvexa
