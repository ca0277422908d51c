// The maker's signature on a new build of the program: a trailer appended to
// the executable, checked with the system's own ECDSA (P-256, SHA-256).
//
//     program | signature (r, s: 32 bytes each, big-endian) | kSignatureMagic
//
// The signature covers the program's bytes alone; tools/sign_update.py makes
// the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/process_files.h"
#include "foundation/text.h"

namespace lunvexa {

inline constexpr std::string_view kSignatureMagic = "Lunvexa-Sig-P256";
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kSignatureTrailerSize = kSignatureSize + kSignatureMagic.size();
// An uncompressed P-256 point: 0x04, then x and y of 32 bytes each.
inline constexpr std::size_t kPublicKeySize = 65;

struct SignedProgram {
    std::optional<std::uint64_t> programSize;  // empty: refused
    Text refusal;                              // why, for the record
};

// Whether the fileSize bytes that read gives are a program signed with
// publicKey (kPublicKeySize bytes; empty for a build without a key), and how
// long the program is without its trailer.
SignedProgram CheckSignedProgram(const FileBytesAt& read, std::uint64_t fileSize,
                                 std::string_view publicKey);

// The platform's part: whether signature is one by publicKey over the first
// length bytes that read gives. False, with why, also when the system
// refuses the key or cannot read the bytes.
bool VerifyP256Signature(std::string_view publicKey, std::string_view signature,
                         const FileBytesAt& read, std::uint64_t length, Text& why);

// The bytes of a file in pieces that each fit in memory.
inline constexpr std::size_t kSignedReadPiece = 64 * 1024;

}  // namespace lunvexa
