// The state of a download in progress, in the control-file format aria2
// documents (NAME.aria2 beside NAME), so that either program continues a
// file the other left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "transfer/parts.h"

namespace lunvexa {

// aria2's own default, so that aria2 takes our bitfield as it stands.
inline constexpr std::uint32_t kStatePieceLength = 1024 * 1024;
// aria2 counts the bytes of a piece in flight in blocks of this size.
inline constexpr std::uint32_t kStateBlockLength = 16 * 1024;
// No control file of a real download comes near this; a longer one is refused
// unread.
inline constexpr std::size_t kMostControlFileBytes = 16u << 20;
// Where aria2 keeps a torrent's info hash; for an address we keep a digest of
// the server's validators there, which aria2 reads past.
inline constexpr std::size_t kValidatorDigestBytes = 20;

struct InFlightPiece {
    std::uint32_t index = 0;
    std::uint32_t length = 0;            // the piece's own length
    std::vector<std::uint8_t> blocks{};  // finished blocks, first block in the top bit
};

struct ControlFile {
    std::uint32_t pieceLength = kStatePieceLength;
    std::int64_t total = 0;
    std::string validatorDigest{};          // empty or kValidatorDigestBytes bytes
    std::vector<std::uint8_t> pieces{};     // finished pieces, first piece in the top bit
    std::vector<InFlightPiece> inFlight{};  // in index order
};

// Version 1 (big-endian), as aria2 writes it.
std::string EncodeControlFile(const ControlFile& state);

// Reads version 1, and version 0 in the byte order of the machines aria2
// wrote it on (little-endian). Every count and length is checked against the
// others and against the bytes there are; nothing when one is wrong, with why.
std::optional<ControlFile> DecodeControlFile(std::string_view bytes, Text& why);

// The bytes still to fetch, in file order, neighbours joined.
std::vector<PartSpan> MissingSpans(const ControlFile& state);

// The state of a file of total bytes of which only `missing` is still to
// fetch: a piece none of whose bytes is missing is finished, one that is
// partly there is in flight with the blocks it holds whole.
ControlFile StateOfMissing(std::int64_t total, std::vector<PartSpan> missing,
                           std::uint32_t pieceLength = kStatePieceLength);

}  // namespace lunvexa
