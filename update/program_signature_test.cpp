// The update's signature through the system's crypto: the marker program
// signed at build time by tools/sign_update.py with the test key pair the
// build trusts (maker) and with another (stranger).
#include "update/program_signature.h"

#include <gtest/gtest.h>

#include "foundation/process_files.h"
#include "testing/build_files.h"
#include "update/download_check.h"
#include "update/update_key.h"

namespace lunvexa {
namespace {

// Reads at most the first 1 << 24 bytes (16 MiB).
Bytes WholeFile(const Text& path) { return ReadFileStart(path, 1 << 24); }

// The marker program as signed at build time by the named key holder, read from the build's files.
Bytes SignedBy(const char* holder) {
    return WholeFile(BuildFile(ConcatText("update-test-key/marker-by-", holder).c_str()));
}

// Runs the signature check with the whole file as the reader and its size as the length.
SignedProgram Check(const Bytes& file, std::string_view key) {
    return CheckSignedProgram(ReaderOf(file), file.size(), key);
}

// Returns a copy with the lowest bit of the byte at at flipped.
Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

class ProgramSignature : public ::testing::Test {
  protected:
    // Every test relies on a signed file being the program followed by exactly one trailer, and on
    // a build whose update key has the full public key size.
    void SetUp() override {
        ASSERT_FALSE(program.empty());
        ASSERT_EQ(bySigner.size(), program.size() + kSignatureTrailerSize);
        ASSERT_EQ(BuildUpdateKey().size(), kPublicKeySize) << "built with the test key";
    }

    const Bytes program = WholeFile(MarkerProgram());
    const Bytes bySigner = SignedBy("maker");
};

TEST_F(ProgramSignature, TheMakersSignatureGivesTheProgramAsSigned) {
    const SignedProgram checked = Check(bySigner, BuildUpdateKey());
    ASSERT_TRUE(checked.programSize) << checked.refusal;
    EXPECT_EQ(*checked.programSize, program.size());
    EXPECT_TRUE(bySigner.substr(0, program.size()) == program);
}

// Each case names how the file differs from the signed one and gives words its refusal must
// contain. Flips reach the program at its start, middle and end, then r at size + 5 and s at size
// + 40, as the case names say. A removed or added program byte leaves the trailer whole, so the
// mark is still found but the signature no longer matches. A cut trailer or a changed mark leaves
// no signature to find.
TEST_F(ProgramSignature, EveryOtherFileIsRefused) {
    const std::size_t size = program.size();
    Bytes byteRemoved = bySigner, byteAdded = bySigner;
    byteRemoved.erase(size / 3, 1);
    byteAdded.insert(size / 3, 1, '\0');
    const struct {
        const char* what;
        Bytes file;
        const char* why;
    } cases[] = {
        {"unsigned", program, "carries no signature"},
        {"signed with another key", SignedBy("stranger"), "not the maker's"},
        {"first byte flipped", Flipped(bySigner, 0), "not the maker's"},
        {"a byte in the middle flipped", Flipped(bySigner, size / 2), "not the maker's"},
        {"last byte of the program flipped", Flipped(bySigner, size - 1), "not the maker's"},
        {"a byte of r flipped", Flipped(bySigner, size + 5), "not the maker's"},
        {"a byte of s flipped", Flipped(bySigner, size + 40), "not the maker's"},
        {"a byte of the mark flipped", Flipped(bySigner, bySigner.size() - 1),
         "carries no signature"},
        {"a byte of the program removed", byteRemoved, "not the maker's"},
        {"a byte added to the program", byteAdded, "not the maker's"},
        {"trailer cut by a byte", bySigner.substr(0, bySigner.size() - 1), "carries no signature"},
        {"trailer cut to its signature", bySigner.substr(0, size + kSignatureSize),
         "carries no signature"},
        {"the mark alone after the program", program + Bytes(kSignatureMagic), "not the maker's"},
        {"a trailer alone", bySigner.substr(size), "too short"},
        {"empty", Bytes(), "too short"},
    };
    // A case passes only if no program size comes back and the refusal holds its words.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SignedProgram checked = Check(c.file, BuildUpdateKey());
        EXPECT_FALSE(checked.programSize);
        EXPECT_NE(checked.refusal.find(c.why), Text::npos) << checked.refusal;
    }
}

// The first 33 bytes with a leading 0x02 form a compressed point, and flipping the lowest bit of
// the point's last byte moves it off the curve. Only the first three cases check the wording; for
// the last one the system words the refusal.
TEST_F(ProgramSignature, ABuildWithoutAGoodKeyRefusesEveryUpdate) {
    const Bytes key(BuildUpdateKey());
    Bytes compressed = key.substr(0, 33);
    compressed[0] = '\x02';
    Bytes offCurve = key;
    offCurve[kPublicKeySize - 1] = static_cast<char>(offCurve[kPublicKeySize - 1] ^ 0x01);
    const struct {
        const char* what;
        Bytes key;
        const char* why;  // null: the system's own words
    } cases[] = {
        {"no key", Bytes(), "no update key (LUNVEXA_UPDATE_KEY)"},
        {"a key cut short", key.substr(0, kPublicKeySize - 1), "not an uncompressed P-256 point"},
        {"a compressed point", compressed, "not an uncompressed P-256 point"},
        {"a point off the curve", offCurve, nullptr},
    };
    // For the null-worded case only a non-empty refusal is required.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SignedProgram checked = Check(bySigner, c.key);
        EXPECT_FALSE(checked.programSize);
        EXPECT_FALSE(checked.refusal.empty());
        if (c.why) {
            EXPECT_NE(checked.refusal.find(c.why), Text::npos) << checked.refusal;
        }
    }
}

// JudgeDownload goes beyond the signature check. A signed text file passes CheckSignedProgram yet
// is refused as not a program, and a download whose second value is 4096 short of the others is
// refused as not whole.
TEST_F(ProgramSignature, AnUpdateIsAWholeSignedNativeProgram) {
    const auto whole = static_cast<std::int32_t>(bySigner.size());
    const auto judge = [&](const Bytes& file) {
        return JudgeDownload({whole, whole, double(whole), whole, ReaderOf(file)},
                             BuildUpdateKey());
    };
    const UpdateVerdict signedProgram = judge(bySigner);
    ASSERT_TRUE(signedProgram.programSize) << signedProgram.refusal;
    EXPECT_EQ(*signedProgram.programSize, static_cast<std::int64_t>(program.size()));

    const Bytes signedText = WholeFile(BuildFile("update-test-key/text-by-maker"));
    ASSERT_FALSE(signedText.empty());
    EXPECT_TRUE(Check(signedText, BuildUpdateKey()).programSize) << "signed, yet no program";
    const UpdateVerdict text =
        JudgeDownload({static_cast<std::int32_t>(signedText.size()),
                       static_cast<std::int32_t>(signedText.size()), double(signedText.size()),
                       static_cast<std::int64_t>(signedText.size()), ReaderOf(signedText)},
                      BuildUpdateKey());
    EXPECT_FALSE(text.programSize);
    EXPECT_NE(text.refusal.find("not a program"), Text::npos) << text.refusal;

    // The x bytes stand where the trailer would be, so no mark is found.
    const UpdateVerdict unsignedProgram = judge(program + Bytes(kSignatureTrailerSize, 'x'));
    EXPECT_FALSE(unsignedProgram.programSize);
    EXPECT_NE(unsignedProgram.refusal.find("no signature"), Text::npos);

    const UpdateVerdict cut = JudgeDownload(
        {whole, whole - 4096, double(whole), whole, ReaderOf(bySigner)}, BuildUpdateKey());
    EXPECT_FALSE(cut.programSize);
    EXPECT_NE(cut.refusal.find("not whole"), Text::npos);
}

}  // namespace
}  // namespace lunvexa
