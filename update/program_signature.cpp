/*
 * Checks that the download ends in a signature trailer, then hands the hash and signature check
 * for the bytes before the trailer to the platform's VerifyP256Signature. Each refusal carries a
 * reason for the record.
 */
#include "update/program_signature.h"

namespace lunvexa {
namespace {

SignedProgram Refused(Text why) { return {std::nullopt, std::move(why)}; }

}  // namespace

SignedProgram CheckSignedProgram(const FileBytesAt& read, std::uint64_t fileSize,
                                 std::string_view publicKey) {
    if (publicKey.empty())
        return Refused(
            "this build was given no update key (LUNVEXA_UPDATE_KEY), so it installs no update");
    if (publicKey.size() != kPublicKeySize || publicKey[0] != '\x04')
        return Refused("the build's update key is not an uncompressed P-256 point");
    // A file of exactly the trailer's size is refused too, so an accepted program has at least one
    // byte.
    if (fileSize <= kSignatureTrailerSize)
        return Refused("the download is too short to hold a program and its signature");
    const std::uint64_t programSize = fileSize - kSignatureTrailerSize;
    const Bytes trailer = read(programSize, kSignatureTrailerSize);
    if (trailer.size() != kSignatureTrailerSize)
        return Refused("the download's signature cannot be read");
    if (std::string_view(trailer).substr(kSignatureSize) != kSignatureMagic)
        return Refused("the download carries no signature");
    Text why;
    if (!VerifyP256Signature(publicKey, std::string_view(trailer).substr(0, kSignatureSize), read,
                             programSize, why))
        return Refused(why);
    return {programSize, {}};
}

}  // namespace lunvexa
