// The kept state's pure pieces: aria2's control-file bytes, the spans they
// leave to fetch, and a chunked body.
#include <gtest/gtest.h>

#include <string>

#include "transfer/chunked_body.h"
#include "transfer/control_file.h"
#include "transfer/reply.h"

namespace lunvexa {
namespace {

// Each value becomes one byte through a char cast, so values from 0 to 0xFF are written as given.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// 2.5 pieces of 1 MiB: the first whole, the second missing its last block,
// the third not begun.
ControlFile Sample() {
    // The total is 2.5 MiB = 2621440 bytes. The missing span runs from 2 MiB minus one block to
    // the end, which leaves piece 1 without its last block and piece 2 untouched.
    return StateOfMissing(5 * kStatePieceLength / 2,
                          {{2 * kStatePieceLength - kStateBlockLength, 5 * kStatePieceLength / 2}});
}

TEST(ControlFile, EncodesAsAria2LaysItOut) {
    ControlFile state = Sample();
    // Every field is big-endian. The piece length 0x100000 is 1 MiB, and the total 0x280000 is 2.5
    // MiB. The one bitfield byte 0x80 marks piece 0. The single in-flight entry is piece 1: length
    // 1 MiB and 8 bytes of block bits, with only the 64th bit clear, so blocks are 16 KiB.
    const std::string expected =
        Bytes({0, 1}) + Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) +  // version, extension, hash
        Bytes({0, 0x10, 0, 0}) +                                     // piece length
        Bytes({0, 0, 0, 0, 0, 0x28, 0, 0}) + Bytes({0, 0, 0, 0, 0, 0, 0, 0}) +  // total, upload
        Bytes({0, 0, 0, 1}) + Bytes({0x80}) +                                   // bitfield: piece 0
        Bytes({0, 0, 0, 1}) +  // one piece in flight
        Bytes({0, 0, 0, 1}) + Bytes({0, 0x10, 0, 0}) + Bytes({0, 0, 0, 8}) +
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});  // 63 of 64 blocks
    EXPECT_EQ(EncodeControlFile(state), expected);

    // Adding a digest makes the hash length 20 at offset 6 and puts its bytes at offsets 10 to 29.
    state.validatorDigest = std::string(kValidatorDigestBytes, 'v');
    const std::string withDigest = EncodeControlFile(state);
    EXPECT_EQ(withDigest.substr(6, 4), Bytes({0, 0, 0, 20}));
    EXPECT_EQ(withDigest.substr(10, 20), std::string(20, 'v'));
}

TEST(ControlFile, ReadsBackWhatItWrites) {
    ControlFile state = Sample();
    state.validatorDigest = std::string(kValidatorDigestBytes, 'x');
    Text why;
    const std::optional<ControlFile> read = DecodeControlFile(EncodeControlFile(state), why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->validatorDigest, state.validatorDigest);
    // Re-encoding the decoded state must give identical bytes.
    EXPECT_EQ(EncodeControlFile(*read), EncodeControlFile(state));
    const std::vector<PartSpan> missing = MissingSpans(*read);
    ASSERT_EQ(missing.size(), 1u);
    // That is 2097152 - 16384 = 2080768.
    EXPECT_EQ(missing[0].start, 2 * kStatePieceLength - kStateBlockLength);
    EXPECT_EQ(missing[0].end, 5 * kStatePieceLength / 2);
}

TEST(ControlFile, MissingSpansSurviveTheRoundTrip) {
    // Spans that start and end inside blocks lose the partial blocks only.
    struct Case {
        std::int64_t total;
        std::vector<PartSpan> missing;
        std::vector<PartSpan> kept;  // what the state says is missing
    } cases[] = {
        {100, {{0, 100}}, {{0, 100}}},
        {100, {}, {}},
        {3'000'000, {{10, 20}}, {{0, kStateBlockLength}}},
        {3'000'000,
         {{0, 5}, {2'999'999, 3'000'000}},
         {{0, kStateBlockLength}, {2'998'272, 3'000'000}}},
        {3'000'000,
         {{1'048'576, 1'100'000}, {2'097'152, 3'000'000}},
         {{1'048'576, 1'114'112}, {2'097'152, 3'000'000}}},
    };
    // With 16 KiB blocks, {10, 20} grows to the whole of block 0. 2999999 falls back to 183 ×
    // 16384 = 2998272, and 1100000 rounds up to 68 × 16384 = 1114112.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const ControlFile state = StateOfMissing(c.total, c.missing);
        const std::vector<PartSpan> back = MissingSpans(state);
        ASSERT_EQ(back.size(), c.kept.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].start, c.kept[i].start);
            EXPECT_EQ(back[i].end, c.kept[i].end);
        }
    }
}

// In version 0 the fields are little-endian. Piece length {0,4,0,0} is 1024, and total
// {0,0x0C,...} is 3072. The bitfield 0x40 marks piece 1 only, and no piece is in flight, so pieces
// 0 and 2 are missing.
TEST(ControlFile, ReadsVersionZeroInLittleEndian) {
    const std::string v0 = Bytes({0, 0}) + Bytes({0, 0, 0, 0}) + Bytes({0, 0, 0, 0}) +
                           Bytes({0, 4, 0, 0}) + Bytes({0, 0x0C, 0, 0, 0, 0, 0, 0}) +
                           std::string(8, '\0') + Bytes({1, 0, 0, 0}) + Bytes({0x40}) +
                           Bytes({0, 0, 0, 0});
    Text why;
    const std::optional<ControlFile> read = DecodeControlFile(v0, why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->pieceLength, 1024u);
    EXPECT_EQ(read->total, 3072);
    const std::vector<PartSpan> missing = MissingSpans(*read);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].end, 1024);
    EXPECT_EQ(missing[1].start, 2048);
}

TEST(ControlFile, RefusesWhatDoesNotHoldTogether) {
    const std::string good = EncodeControlFile(Sample());
    // Overwrites bytes at the given offset of the good encoding. The offsets are 0 version, 2
    // extension, 6 hash length, 10 piece length, 14 total, 30 bitfield length, 35 in-flight count,
    // 39 index, 43 length, and 47 block bitfield length.
    auto with = [&](std::size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"version 2", with(0, Bytes({0, 2}))},
        {"a torrent's checked hash", with(2, Bytes({0, 0, 0, 1}))},
        {"a hash longer than 20", with(6, Bytes({0, 0, 0, 21}))},
        {"a hash past the end", with(6, Bytes({0, 0, 0, 20}))},
        {"piece length 0", with(10, Bytes({0, 0, 0, 0}))},
        {"total 0", with(14, Bytes({0, 0, 0, 0, 0, 0, 0, 0}))},
        {"total past any disk", with(14, Bytes({0x7F, 0, 0, 0, 0, 0, 0, 0}))},
        {"bitfield of another length", with(30, Bytes({0, 0, 0, 2}))},
        {"more in flight than pieces", with(35, Bytes({0, 0, 0, 9}))},
        {"in flight past the last piece", with(39, Bytes({0, 0, 0, 3}))},
        {"in flight with another length", with(43, Bytes({0, 0x0F, 0xFF, 0xFF}))},
        {"block bitfield of another length", with(47, Bytes({0, 0, 0, 7}))},
        {"cut short", good.substr(0, good.size() - 1)},
        {"bytes after the end", good + "x"},
        {"longer than kept", std::string(kMostControlFileBytes + 1, '\0')},
    };
    for (const Case& c : cases) {
        Text why;
        EXPECT_FALSE(DecodeControlFile(c.bytes, why)) << c.what;
        // Each refusal must also give a reason.
        EXPECT_FALSE(why.empty()) << c.what;
    }
    Text why;
    // The untouched bytes still decode, so each failure above comes from its own change.
    EXPECT_TRUE(DecodeControlFile(good, why)) << why;
}

TEST(ReplyHead, KeepsTheValidators) {
    auto head = ParseReplyHead(
        "HTTP/1.1 200 OK\r\nETag: \"5f-1a\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->etag, "\"5f-1a\"");
    EXPECT_EQ(head->lastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_TRUE(head->chunked);
    auto longTag = ParseReplyHead("HTTP/1.1 200 OK\r\nETag: " + std::string(300, 'e') + "\r\n\r\n");
    ASSERT_TRUE(longTag);
    // A 300-byte ETag still lets the head parse, but the tag itself is dropped.
    EXPECT_FALSE(longTag->etag);
}

// The body of a chunked reply read in pieces of every size.
std::optional<std::string> Decode(std::string_view wire, std::size_t piece, std::size_t* used) {
    // Feeds the wire in slices of the given size. used adds up the bytes the decoder consumed,
    // which excludes anything after the final chunk.
    ChunkedBody body;
    std::string out;
    *used = 0;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        std::size_t consumed = 0;
        const auto outcome = body.Feed(wire.substr(at, piece), out, consumed);
        *used += consumed;
        if (outcome == ChunkedBody::Outcome::Malformed) return std::nullopt;
        if (outcome == ChunkedBody::Outcome::Done) return out;
    }
    // The prefix marks a body whose final chunk never came.
    return std::string("(not ended) ") + out;
}

TEST(ChunkedBody, DecodesInAnyPieces) {
    struct Case {
        std::string wire;
        // The cases cover bare LF line ends, chunk extensions and trailers. A 16-digit size (2^60
        // in hex) and over-long size lines and trailers must be refused.
        const char* body;  // nullptr: malformed
    } cases[] = {
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"5;name=v\r\nhello\r\n0\r\nTrailer: x\r\n\r\n", "hello"},
        {"A\nabcdefghij\n0\n\n", "abcdefghij"},
        {"0\r\n\r\nleft over", ""},
        {"5\r\nhel", "(not ended) hel"},
        {"x\r\n", nullptr},
        {"5\r\nhelloX\r\n", nullptr},
        {"5 x\r\nhello\r\n", nullptr},
        {"1000000000000000\r\n", nullptr},
        {std::string(kMostChunkLineBytes + 1, '1'), nullptr},
        {"0\r\n" + std::string(kMostTrailerBytes + 10, 'a') + "\r\n\r\n", nullptr},
    };
    for (const Case& c : cases) {
        // Slices of 1 and 3 bytes split every line and chunk across calls; size + 1 feeds it all
        // at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.wire.size() + 1}) {
            SCOPED_TRACE(c.wire.substr(0, 40) + " in pieces of " + std::to_string(piece));
            std::size_t used = 0;
            const std::optional<std::string> body = Decode(c.wire, piece, &used);
            if (!c.body) {
                EXPECT_FALSE(body);
                continue;
            }
            ASSERT_TRUE(body);
            EXPECT_EQ(*body, c.body);
        }
    }
    std::size_t used = 0;
    Decode("0\r\n\r\nleft over", 100, &used);
    // "0\r\n\r\n" is 5 bytes; the text after it is left unconsumed.
    EXPECT_EQ(used, 5u);
}

}  // namespace
}  // namespace lunvexa
