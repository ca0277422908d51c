/*
 * Checks a P-256 ECDSA signature with SHA-256 over bytes handed out piece by piece, through
 * OpenSSL. VerifyP256Signature imports the public point with ImportKey, turns the raw signature
 * into DER with ToDer, streams the bytes into a verify context and returns a bool with the reason
 * in why. Each failing step goes through Refuse, which also empties OpenSSL's error queue.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>

#include "foundation/unique_handle.h"
#include "update/program_signature.h"

namespace lunvexa {
namespace {

using UniqueKey = UniquePointer<EVP_PKEY, EVP_PKEY_free>;
using UniqueKeyContext = UniquePointer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using UniqueDigestContext = UniquePointer<EVP_MD_CTX, EVP_MD_CTX_free>;
using UniqueEcdsaSignature = UniquePointer<ECDSA_SIG, ECDSA_SIG_free>;
using UniqueNumber = UniquePointer<BIGNUM, BN_free>;

void FreeDer(unsigned char* der) { OPENSSL_free(der); }
using UniqueDer = UniquePointer<unsigned char, FreeDer>;

// Takes the oldest queued OpenSSL error and empties the queue. It sets why to the step, adding the
// library's text in parentheses if there was an error, and returns false for the caller to return.
bool Refuse(Text& why, const char* step) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    why = step;
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        why += Text(" (") + text + ")";
    }
    return false;
}

// Any failure in making the context or importing the point gives an empty key.
UniqueKey ImportKey(std::string_view point) {
    const UniqueKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()),
                                          point.size()),
        OSSL_PARAM_construct_end()};
    UniqueKey key;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), key.put(), EVP_PKEY_PUBLIC_KEY, params) != 1)
        return {};
    return key;
}

// The signature as the library takes it: DER of r and s.
UniqueDer ToDer(std::string_view signature, int& length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    // r is the first half and s the second, both read big-endian: a 64-byte signature gives r from
    // bytes 0 to 31 and s from 32 to 63.
    const int half = static_cast<int>(signature.size() / 2);
    UniqueNumber r(BN_bin2bn(bytes, half, nullptr)), s(BN_bin2bn(bytes + half, half, nullptr));
    UniqueEcdsaSignature value(ECDSA_SIG_new());
    if (!r || !s || !value || ECDSA_SIG_set0(value.get(), r.get(), s.get()) != 1) return {};
    // On success ECDSA_SIG_set0 owns r and s, so the handles let go of them; on any earlier
    // failure the handles still free them.
    r.release();
    s.release();
    UniqueDer der;
    length = i2d_ECDSA_SIG(value.get(), der.put());
    if (length <= 0) return {};
    return der;
}

}  // namespace

bool VerifyP256Signature(std::string_view publicKey, std::string_view signature,
                         const FileBytesAt& read, std::uint64_t length, Text& why) {
    const UniqueKey key = ImportKey(publicKey);
    if (!key) return Refuse(why, "the system does not take the build's update key");
    int derLength = 0;
    const UniqueDer der = ToDer(signature, derLength);
    if (!der) return Refuse(why, "the signature cannot be handed to the system");
    const UniqueDigestContext digest(EVP_MD_CTX_new());
    if (!digest ||
        EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return Refuse(why, "the system cannot check a signature");
    // Each request asks for at most kSignedReadPiece bytes, and at moves by what actually came
    // back, so a short read resumes where it stopped. An empty piece counts as a read failure,
    // which also keeps the loop from spinning.
    for (std::uint64_t at = 0; at < length;) {
        const Bytes piece = read(
            at, static_cast<std::size_t>(std::min<std::uint64_t>(length - at, kSignedReadPiece)));
        if (piece.empty()) {
            why = "the download cannot be read back";
            return false;
        }
        if (EVP_DigestVerifyUpdate(digest.get(), piece.data(), piece.size()) != 1)
            return Refuse(why, "the system cannot check a signature");
        at += piece.size();
    }
    const int verified =
        EVP_DigestVerifyFinal(digest.get(), der.get(), static_cast<std::size_t>(derLength));
    // A failed check leaves entries in OpenSSL's error queue; they are dropped because the refusal
    // below has its own words.
    ERR_clear_error();
    if (verified != 1) {
        why = "the signature is not the maker's over this program";
        return false;
    }
    return true;
}

}  // namespace lunvexa
