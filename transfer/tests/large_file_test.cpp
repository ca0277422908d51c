// A file beyond 2 GiB: positions past 32 bits land where they belong, and
// the 32-bit event values stop at their largest.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

#include "transfer/engine.h"
#include "transfer/tests/fault_server.h"
#include "transfer/tests/harness.h"

namespace lunvexa::test {
namespace {

using E = DownloadEvent;

// Equals 2^31 + 100003 = 2147583651 bytes, which is 100004 past the int32 maximum of 2147483647.
constexpr std::int64_t kTotal = (std::int64_t{1} << 31) + 100003;

// The bytes repeat with a prime period, so that no shift a fault could
// cause (a part's offset, 2^31, 2^32) leaves them looking right.
constexpr std::size_t kPeriod = 65521;

// The pattern is stored twice over, so a copy of up to kPeriod bytes from any offset below kPeriod
// never needs to wrap.
const std::string& Pattern() {
    static const std::string twice = [] {
        std::string once = MakeBody(kPeriod, 7);
        return once + once;
    }();
    return twice;
}

// Writes the bytes that belong at file positions from to from+n. For example, from = 70000 gives
// offset 4479, and each step copies at most 65521 bytes.
void Fill(char* out, std::int64_t from, std::size_t n) {
    while (n > 0) {
        const std::size_t offset = static_cast<std::size_t>(from % kPeriod);
        const std::size_t step = std::min(n, kPeriod);
        std::memcpy(out, Pattern().data() + offset, step);
        out += step;
        from += static_cast<std::int64_t>(step);
        n -= step;
    }
}

void Serve(const SeenRequest& r, Peer& peer) {
    // A request without a Range header gets 200 and the whole body. A request for "bytes=N-" gets
    // 206 from N to kTotal - 1.
    const std::int64_t from = r.rangeFrom < 0 ? 0 : r.rangeFrom;
    if (r.rangeFrom < 0)
        peer.Send(ReplyHead(200, {"Content-Length: " + std::to_string(kTotal)}));
    else
        peer.Send(ReplyHead(206, {"Content-Range: bytes " + std::to_string(from) + "-" +
                                  std::to_string(kTotal - 1) + "/" + std::to_string(kTotal)}));
    // The body is generated 64 KiB at a time, so the 2 GiB file is never held in memory.
    std::vector<char> chunk(1 << 16);
    for (std::int64_t at = from; at < kTotal; at += static_cast<std::int64_t>(chunk.size())) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), kTotal - at));
        Fill(chunk.data(), at, n);
        // A failed send, such as after the client closed, ends the reply early.
        if (!peer.Send(std::string_view(chunk.data(), n))) return;
    }
}

TEST(LargeFile, Over2GiBLandsInPlace) {
    FaultServer server([](const SeenRequest& r, Peer& p, FaultServer&) { Serve(r, p); });
    TempDir dir;
    Recorder rec;
    Download d;
    // Both counters are filled inside onEvent at TaskFinished, which runs before WaitFinished
    // returns.
    std::int64_t doneAtFinish = 0;
    std::int32_t done32AtFinish = 0;
    rec.onEvent = [&](E e) {
        if (e != E::TaskFinished) return;
        doneAtFinish = GetDoneLength64(d);
        done32AtFinish = GetDoneLength(d);
    };
    const std::string path = dir.Path("big.bin");
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/big.bin"), path, 5, rec)));
    ASSERT_TRUE(rec.WaitFinished(std::chrono::seconds(120)));
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
    EXPECT_EQ(doneAtFinish, kTotal);
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    // The 32-bit getter is expected to stop at INT32_MAX rather than wrap.
    EXPECT_EQ(done32AtFinish, most);
    for (const auto& e : rec.Events())
        if (e.event == E::SizeKnown || e.event == E::TaskFinished) {
            // Both events carry the size in their 32-bit value, which must also be held at the
            // maximum.
            EXPECT_EQ(e.value, most);
        }

    std::ifstream in(path, std::ios::binary);
    std::vector<char> got(1 << 20), want(1 << 20);
    std::int64_t at = 0;
    // The file is compared in 1 MiB windows against freshly generated bytes, so neither side is
    // held whole.
    while (at < kTotal) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(got.size(), kTotal - at));
        ASSERT_TRUE(in.read(got.data(), static_cast<std::streamsize>(n))) << "short at " << at;
        Fill(want.data(), at, n);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), n), 0) << "wrong bytes near " << at;
        at += static_cast<std::int64_t>(n);
    }
    // After kTotal bytes, the file must have nothing more.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

}  // namespace
}  // namespace lunvexa::test
