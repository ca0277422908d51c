// Message digests from the system's implementation (OpenSSL's EVP on Linux,
// CNG on Windows): a file's md5 against what the service lists, and the
// digest of a server's validators kept in the control file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

enum class DigestKind { Md5, Sha1 };

// The raw digest of bytes; nothing when the system offers no such digest.
std::optional<std::string> DigestOf(DigestKind kind, std::string_view bytes);

// The digest of a whole file as lowercase hex, read in blocks; nothing, with
// why, when it cannot be read.
std::optional<std::string> FileDigestHex(DigestKind kind, const Text& path, Text& why);

std::string HexOf(std::string_view bytes);

}  // namespace lunvexa
