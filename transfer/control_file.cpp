/*
 * Converts a download's progress between a binary control-file layout and the in-memory
 * ControlFile, and between that state and the byte spans still to fetch. EncodeControlFile writes
 * each field big-endian with Put. DecodeControlFile reads the same fields in the same order
 * through Reader, in either byte order, and stops with a reason at the first length, range or
 * count that disagrees with the others. MissingSpans and StateOfMissing work in opposite
 * directions over piece and block boundaries.
 */
#include "transfer/control_file.h"

#include <algorithm>

namespace lunvexa {
namespace {

constexpr std::uint16_t kVersionBigEndian = 1;
// aria2 sets this extension bit only for a torrent whose info hash it checks.
constexpr std::uint32_t kInfoHashCheck = 1;
// The largest piece aria2 makes, and a floor that keeps the bitfield of any
// file we could write within kMostControlFileBytes.
constexpr std::uint32_t kLargestPiece = 1u << 30;
constexpr std::uint32_t kSmallestPiece = 1024;
constexpr std::int64_t kLargestTotal = std::int64_t{1} << 50;

// Rounds up: 2,500,000 bytes in 1,048,576-byte pieces gives 3 pieces.
std::int64_t PieceCount(std::int64_t total, std::uint32_t pieceLength) {
    return (total + pieceLength - 1) / pieceLength;
}

// Every piece is pieceLength long except the last, which holds only what is left: with the numbers
// above, piece 2 starts at 2,097,152 and is 402,848 bytes.
std::uint32_t PieceLengthAt(const ControlFile& s, std::int64_t index) {
    const std::int64_t start = index * s.pieceLength;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(s.pieceLength, s.total - start));
}

std::size_t BitfieldBytes(std::int64_t bits) { return static_cast<std::size_t>((bits + 7) / 8); }

// Bit i sits in byte i/8, counted from the top bit: i = 10 reads byte 1 with mask 0x20, the same
// position SetBit writes.
bool BitSet(const std::vector<std::uint8_t>& field, std::int64_t i) {
    return (field[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
}

void SetBit(std::vector<std::uint8_t>& field, std::int64_t i) {
    field[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
}

// Writes the low bytes of value, most significant first: 0x0102 in two bytes becomes 01 then 02.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

class Reader {
  public:
    Reader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    // Consumes nothing when too short; bytes 01 02 read as 0x0102 big-endian and 0x0201 otherwise.
    bool Take(int size, std::uint64_t& value) {
        if (bytes_.size() < static_cast<std::size_t>(size)) return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[i]));
            value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
        }
        bytes_.remove_prefix(static_cast<std::size_t>(size));
        return true;
    }
    bool Take32(std::uint32_t& value) {
        std::uint64_t v = 0;
        if (!Take(4, v)) return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    }
    // Yields a view into the input, so a length read from the file cannot reach past the bytes
    // actually present.
    bool Bytes(std::size_t size, std::string_view& out) {
        if (bytes_.size() < size) return false;
        out = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }
    std::size_t Left() const { return bytes_.size(); }

  private:
    std::string_view bytes_;
    bool bigEndian_;
};

std::optional<ControlFile> Refuse(Text& why, const char* what) {
    why = what;
    return std::nullopt;
}

std::vector<std::uint8_t> AsBits(std::string_view bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// The field order must match what DecodeControlFile reads. The extension flags are 0, so the
// info-hash bit is clear, and an empty digest is written with a length of 0.
std::string EncodeControlFile(const ControlFile& s) {
    std::string out;
    Put(out, kVersionBigEndian, 2);
    Put(out, 0, 4);
    Put(out, s.validatorDigest.size(), 4);
    out += s.validatorDigest;
    Put(out, s.pieceLength, 4);
    Put(out, static_cast<std::uint64_t>(s.total), 8);
    Put(out, 0, 8);  // nothing uploaded: a download over HTTP
    Put(out, s.pieces.size(), 4);
    out.append(s.pieces.begin(), s.pieces.end());
    Put(out, s.inFlight.size(), 4);
    for (const InFlightPiece& p : s.inFlight) {
        Put(out, p.index, 4);
        Put(out, p.length, 4);
        Put(out, p.blocks.size(), 4);
        out.append(p.blocks.begin(), p.blocks.end());
    }
    return out;
}

std::optional<ControlFile> DecodeControlFile(std::string_view bytes, Text& why) {
    // Each later copy takes only bytes already in the input, so this cap bounds them all.
    if (bytes.size() > kMostControlFileBytes) return Refuse(why, "it is too long");
    if (bytes.size() < 2) return Refuse(why, "it is cut short");
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    bool bigEndian = false;
    // Bytes 00 01 mean version 1, read big-endian; 00 00 mean version 0, read little-endian.
    if (b0 == 0 && b1 == 1)
        bigEndian = true;
    else if (!(b0 == 0 && b1 == 0))
        return Refuse(why, "its version is not 0 or 1");
    Reader r(bytes.substr(2), bigEndian);
    ControlFile s;
    std::uint32_t extension = 0, hashLength = 0, pieceLength = 0, bitfieldLength = 0, count = 0;
    std::uint64_t total = 0, uploaded = 0;
    std::string_view field;
    if (!r.Take32(extension) || !r.Take32(hashLength)) return Refuse(why, "it is cut short");
    if (extension & kInfoHashCheck) return Refuse(why, "it belongs to a torrent");
    if (hashLength > kValidatorDigestBytes) return Refuse(why, "its info hash is too long");
    if (!r.Bytes(hashLength, field)) return Refuse(why, "it is cut short");
    // A shorter hash has been read past and is dropped; only one of exactly kValidatorDigestBytes
    // becomes the digest.
    if (hashLength == kValidatorDigestBytes) s.validatorDigest = std::string(field);
    if (!r.Take32(pieceLength) || !r.Take(8, total) || !r.Take(8, uploaded) ||
        !r.Take32(bitfieldLength))
        return Refuse(why, "it is cut short");
    // The lower bound keeps PieceCount from dividing by zero, and with the total cap limits pieces
    // to 2^50 / 1024 = 2^40.
    if (pieceLength < kSmallestPiece || pieceLength > kLargestPiece)
        return Refuse(why, "its piece length is out of range");
    if (total == 0 || total > static_cast<std::uint64_t>(kLargestTotal))
        return Refuse(why, "its total length is out of range");
    s.pieceLength = pieceLength;
    s.total = static_cast<std::int64_t>(total);
    const std::int64_t pieces = PieceCount(s.total, pieceLength);
    // One bit per piece, rounded up to bytes: 3 pieces need exactly 1 byte.
    if (bitfieldLength != BitfieldBytes(pieces))
        return Refuse(why, "its bitfield does not fit its lengths");
    if (!r.Bytes(bitfieldLength, field)) return Refuse(why, "it is cut short");
    // The masking on the following line keeps only the top pieces % 8 bits of the last byte: with
    // 3 pieces, 0xFF00 >> 3 truncates to 0xE0.
    s.pieces = AsBits(field);
    // Bits past the last piece mean nothing; cleared, two equal states read equal.
    if (pieces % 8) s.pieces.back() &= static_cast<std::uint8_t>(0xFF00 >> (pieces % 8));
    if (!r.Take32(count)) return Refuse(why, "it is cut short");
    // Indices must be distinct and below pieces, so a larger count cannot be valid.
    if (count > pieces) return Refuse(why, "it names more pieces in flight than there are");
    std::int64_t last = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        InFlightPiece p;
        std::uint32_t blockBytes = 0;
        if (!r.Take32(p.index) || !r.Take32(p.length) || !r.Take32(blockBytes))
            return Refuse(why, "it is cut short");
        // Indices must strictly increase from last = -1; MissingSpans walks inFlight in step with
        // the pieces on that basis.
        if (p.index >= pieces || static_cast<std::int64_t>(p.index) <= last)
            return Refuse(why, "a piece in flight is out of order or range");
        last = p.index;
        if (p.length != PieceLengthAt(s, p.index))
            return Refuse(why, "a piece in flight has another length than its piece");
        // A 402,848-byte last piece has 25 blocks of 16,384, the last only 9,632 bytes, so 4
        // bitfield bytes, and the mask two lines down keeps only the top bit, 0x80.
        const std::int64_t blocks = (p.length + kStateBlockLength - 1) / kStateBlockLength;
        if (blockBytes != BitfieldBytes(blocks))
            return Refuse(why, "a piece in flight has a bitfield that does not fit it");
        if (!r.Bytes(blockBytes, field)) return Refuse(why, "it is cut short");
        p.blocks = AsBits(field);
        if (blocks % 8) p.blocks.back() &= static_cast<std::uint8_t>(0xFF00 >> (blocks % 8));
        s.inFlight.push_back(std::move(p));
    }
    // The whole input must be accounted for; trailing bytes are refused.
    if (r.Left() != 0) return Refuse(why, "it has bytes past its end");
    return s;
}

// A set piece bit wins over any in-flight entry. An in-flight piece adds its unset blocks, with
// the last block clipped to the piece end, and any other piece is missing whole. add merges a span
// starting where the previous one ended: in a 2,500,000-byte file, piece 0 finished and pieces 1
// and 2 missing give one span [1,048,576, 2,500,000).
std::vector<PartSpan> MissingSpans(const ControlFile& s) {
    std::vector<PartSpan> missing;
    auto add = [&](std::int64_t start, std::int64_t end) {
        if (!missing.empty() && missing.back().end == start)
            missing.back().end = end;
        else
            missing.push_back({start, end});
    };
    std::size_t flight = 0;
    const std::int64_t pieces = PieceCount(s.total, s.pieceLength);
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t start = i * s.pieceLength;
        const std::int64_t end = start + PieceLengthAt(s, i);
        while (flight < s.inFlight.size() && s.inFlight[flight].index < i) ++flight;
        if (BitSet(s.pieces, i)) continue;
        if (flight < s.inFlight.size() && s.inFlight[flight].index == i) {
            const InFlightPiece& p = s.inFlight[flight];
            for (std::int64_t b = 0, at = start; at < end; ++b, at += kStateBlockLength)
                if (!BitSet(p.blocks, b))
                    add(at, std::min<std::int64_t>(at + kStateBlockLength, end));
            continue;
        }
        add(start, end);
    }
    return missing;
}

// Sorting the by-value copy by start lets m and k only move forward. A piece no span touches is
// finished. Otherwise it goes in flight with the blocks no span touches, or stays out of inFlight,
// and so missing whole, if it has none. Missing [1,000,000, 1,100,000) of 2,500,000 bytes gives
// piece 0 blocks 0 to 60 and piece 1 blocks 4 to 63, and marks piece 2 finished.
ControlFile StateOfMissing(std::int64_t total, std::vector<PartSpan> missing,
                           std::uint32_t pieceLength) {
    ControlFile s;
    s.pieceLength = pieceLength;
    s.total = total;
    const std::int64_t pieces = PieceCount(total, pieceLength);
    s.pieces.assign(BitfieldBytes(pieces), 0);
    std::sort(missing.begin(), missing.end(),
              [](const PartSpan& a, const PartSpan& b) { return a.start < b.start; });
    std::size_t m = 0;
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t start = i * pieceLength;
        const std::int64_t end = start + PieceLengthAt(s, i);
        while (m < missing.size() && missing[m].end <= start) ++m;
        if (m == missing.size() || missing[m].start >= end) {
            SetBit(s.pieces, i);
            continue;
        }
        InFlightPiece p{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - start), {}};
        const std::int64_t blocks = (end - start + kStateBlockLength - 1) / kStateBlockLength;
        p.blocks.assign(BitfieldBytes(blocks), 0);
        bool any = false;
        std::size_t k = m;
        for (std::int64_t b = 0; b < blocks; ++b) {
            const std::int64_t from = start + b * kStateBlockLength;
            const std::int64_t to = std::min<std::int64_t>(from + kStateBlockLength, end);
            while (k < missing.size() && missing[k].end <= from) ++k;
            // A block overlapping any missing span stays unset, so a partly missing block is
            // fetched again whole.
            if (k < missing.size() && missing[k].start < to) continue;
            SetBit(p.blocks, b);
            any = true;
        }
        if (any) s.inFlight.push_back(std::move(p));
    }
    return s;
}

}  // namespace lunvexa
