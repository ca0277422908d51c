// The engine against nginx, started by the test fixture with our
// configuration; LUNVEXA_NGINX_DIR names its folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "transfer/direct_receive.h"
#include "transfer/engine.h"
#include "transfer/retry_pause.h"
#include "transfer/socket.h"
#include "transfer/tests/harness.h"

namespace lunvexa::test {
namespace {

using E = DownloadEvent;

class Nginx : public ::testing::Test {
  protected:
    // Reads seven port numbers from the ports file in the nginx folder. A failed ASSERT in SetUp
    // ends the test before its body runs.
    void SetUp() override {
        const char* d = std::getenv("LUNVEXA_NGINX_DIR");
        ASSERT_TRUE(d) << "LUNVEXA_NGINX_DIR is not set";
        root = d;
        std::ifstream ports(root + "/ports");
        ASSERT_TRUE(ports >> mainPort >> otherPort >> tlsPort >> wrongNamePort >> strangerPort >>
                    relayPort >> relayArmPort)
            << "nginx is not running";
    }
    std::string Secure(const std::string& host, int port, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(port) + path;
    }
    // Points the task at the test CA so that nginx's certificates verify.
    TaskParam Trusting(TaskParam p) const {
        p.caFile = root + "/tls/ca.pem";
        return p;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mainPort) + path;
    }
    std::string Source(const std::string& name) const {
        return ReadWholeFile(root + "/html/" + name);
    }

    std::string root;
    int mainPort = 0, otherPort = 0;
    int tlsPort = 0, wrongNamePort = 0, strangerPort = 0, relayPort = 0, relayArmPort = 0;
    TempDir dir;
};

// partsExpected is the number of PartStarted events. The small files give one part even with five
// connections, while split, large and medium over three use every connection.
TEST_F(Nginx, WholeFilesOfEverySize) {
    struct Case {
        const char* name;
        const char* path;
        int connections;
        int partsExpected;
    } cases[] = {
        {"tiny.bin", "/tiny.bin", 5, 1},     {"small.bin", "/small.bin", 5, 1},
        {"edge.bin", "/edge.bin", 5, 1},     {"split.bin", "/split.bin", 5, 5},
        {"medium.bin", "/medium.bin", 1, 1}, {"medium.bin", "/medium.bin", 3, 3},
        {"large.bin", "/large.bin", 5, 5},   {"with space.bin", "/with space.bin", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " over " + std::to_string(c.connections));
        Recorder rec;
        const std::string out = dir.Path("out.bin");
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(Url(c.path), out, c.connections, rec)));
        ASSERT_TRUE(rec.WaitFinished());
        const std::string source = Source(c.name);
        // EXPECT_TRUE on == keeps gtest from printing both files when they differ.
        EXPECT_TRUE(ReadWholeFile(out) == source);
        EXPECT_EQ(rec.Count(E::PartStarted), c.partsExpected);
        EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
        // The last event is TaskFinished (WellOrdered checks this), and its value must equal the
        // file's size.
        EXPECT_EQ(rec.Events().back().value, static_cast<std::int32_t>(source.size()));
        EXPECT_TRUE(WellOrdered(rec.Events()));
        // Each case starts without an earlier out.bin.
        std::filesystem::remove(out);
    }
}

TEST_F(Nginx, FollowsARedirectWithItsCookieToAnotherPort) {
    Recorder rec;
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(Url("/redirect/large.bin"), dir.Path("r.bin"), 5, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    // The expected bytes come from gated/large.bin, which shows the redirect led to the gated file
    // on the other port.
    EXPECT_TRUE(ReadWholeFile(dir.Path("r.bin")) == Source("gated/large.bin"));
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);

    // Without the cookie the other port refuses.
    Recorder refused;
    Download d2;
    const std::string gated = "http://127.0.0.1:" + std::to_string(otherPort) + "/gated/large.bin";
    ASSERT_TRUE(AddTask(d2, MakeParam(gated, dir.Path("g.bin"), 5, refused)));
    ASSERT_TRUE(refused.WaitFinished());
    // A refused request gives exactly these three non-progress events.
    EXPECT_EQ(refused.Codes(),
              (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
}

TEST_F(Nginx, MissingFileFails) {
    Recorder rec;
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(Url("/nothing-here.bin"), dir.Path("m.bin"), 5, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(rec.Codes(),
              (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
    // A task that failed leaves no file behind.
    EXPECT_FALSE(FileExists(dir.Path("m.bin")));
}

// Matches a substring anywhere in any status text.
bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(Nginx, HttpsFilesArriveWhole) {
    struct Case {
        const char* name;
        std::chrono::seconds limit;
    } cases[] = {{"large.bin", std::chrono::seconds(30)}, {"huge.bin", std::chrono::seconds(300)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        const std::string out = dir.Path("out.bin");
        Download d;
        ASSERT_TRUE(AddTask(
            d, Trusting(MakeParam(Secure("localhost", tlsPort, "/") + c.name, out, 5, rec))));
        ASSERT_TRUE(rec.WaitFinished(c.limit));
        EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
        // Both files are split across all five connections.
        EXPECT_EQ(rec.Count(E::PartStarted), 5);
        EXPECT_TRUE(ReadWholeFile(out) == Source(c.name));
        EXPECT_TRUE(WellOrdered(rec.Events()));
        std::filesystem::remove(out);
    }
}

TEST_F(Nginx, CertificatesThatDoNotVerifyFailWithTheirReason) {
    struct Case {
        const char* name;
        std::string url;
        bool addCa;
        const char* reason;
    } cases[] = {
        {"another name", Secure("localhost", wrongNamePort, "/small.bin"), true,
         "the server's certificate is not for localhost"},
        {"another address", Secure("127.0.0.1", wrongNamePort, "/small.bin"), true,
         "the server's certificate is not for 127.0.0.1"},
        {"an unknown CA", Secure("localhost", strangerPort, "/small.bin"), true,
         "the server's certificate is not from a trusted authority"},
        {"the test CA not added", Secure("localhost", tlsPort, "/small.bin"), false,
         "the server's certificate is not from a trusted authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        Download d;
        TaskParam p = MakeParam(c.url, dir.Path("refused.bin"), 5, rec);
        // Only the last case leaves the test CA out, so nginx's own certificate cannot verify.
        ASSERT_TRUE(AddTask(d, c.addCa ? Trusting(p) : p));
        ASSERT_TRUE(rec.WaitFinished());
        EXPECT_EQ(rec.Codes(),
                  (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
        EXPECT_TRUE(Contains(rec.Statuses(), c.reason)) << ::testing::PrintToString(rec.Statuses());
        EXPECT_FALSE(FileExists(dir.Path("refused.bin")));
    }
}

TEST_F(Nginx, UnreadableCaFileFailsTheConnection) {
    Recorder rec;
    Download d;
    TaskParam p = MakeParam(Secure("localhost", tlsPort, "/small.bin"), dir.Path("x.bin"), 1, rec);
    // No file exists at this path.
    p.caFile = root + "/tls/no-such-ca.pem";
    ASSERT_TRUE(AddTask(d, p));
    ASSERT_TRUE(rec.WaitFinished());
    // With one connection, exactly one failure is expected.
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 1);
    EXPECT_TRUE(Contains(rec.Statuses(), "cannot read the CA file"));
}

TEST_F(Nginx, RedirectsFromHttpToHttpsAndOnWithTheCookie) {
    Recorder rec;
    Download d;
    ASSERT_TRUE(
        AddTask(d, Trusting(MakeParam(Url("/to-tls/large.bin"), dir.Path("r.bin"), 5, rec))));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
    EXPECT_TRUE(ReadWholeFile(dir.Path("r.bin")) == Source("gated/large.bin"));
    EXPECT_TRUE(Contains(rec.Statuses(), "redirected to https://127.0.0.1:"));
    EXPECT_TRUE(Contains(rec.Statuses(), "redirected to https://localhost:"));

    // The https hop itself refuses a request without the cookie.
    Recorder refused;
    Download d2;
    ASSERT_TRUE(AddTask(d2, Trusting(MakeParam(Secure("127.0.0.1", tlsPort, "/hop/large.bin"),
                                               dir.Path("h.bin"), 5, refused))));
    ASSERT_TRUE(refused.WaitFinished());
    // A request without the cookie is answered 403.
    EXPECT_TRUE(Contains(refused.Statuses(), "the server answered 403"));
}

// Whoever sits between us and the plain server could answer in its place.
TEST_F(Nginx, NeverFollowsARedirectFromHttpsToPlainHttp) {
    Recorder rec;
    Download d;
    ASSERT_TRUE(AddTask(d, Trusting(MakeParam(Secure("localhost", tlsPort, "/down/large.bin"),
                                              dir.Path("down.bin"), 5, rec))));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(rec.Codes(),
              (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
    EXPECT_TRUE(Contains(rec.Statuses(), "refused the https server's redirect to plain http"))
        << ::testing::PrintToString(rec.Statuses());
    // No connection may be tried to the plain-http port at all.
    EXPECT_FALSE(Contains(rec.Statuses(), "connecting to 127.0.0.1:" + std::to_string(mainPort)));
    EXPECT_FALSE(FileExists(dir.Path("down.bin")));
}

// The relay cuts the first five connections mid-part, without TLS's
// closing record. Each resumes from the byte it reached: no part's start is
// asked for twice.
std::vector<std::string> LinesOf(const std::string& path) {
    // Reads whitespace-separated words, one per range the relay logged.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; in >> line;) lines.push_back(line);
    return lines;
}

TEST_F(Nginx, HttpsStreamCutMidPartResumesFromTheByteReached) {
    // Serves as a stop flag that stays false.
    const std::atomic<bool> never{false};
    Socket arming;
    ASSERT_EQ(
        Socket::Connect("127.0.0.1", static_cast<std::uint16_t>(relayArmPort), 3000, never, arming),
        IoStatus::Ok);
    char answer[16];
    // Connecting to the arm port and getting any answer must succeed before the download starts;
    // the answer's bytes are not checked.
    ASSERT_EQ(arming.Receive(answer, sizeof answer, 3000, never).status, IoStatus::Ok);
    // Lines already in the log are skipped, so only this run's requests are counted.
    const std::size_t loggedBefore = LinesOf(root + "/cut-ranges.log").size();
    // A short retry pause keeps the five reconnections quick; the default is put back after the
    // wait.
    SetRetryPauseMs(20);
    Recorder rec;
    Download d;
    ASSERT_TRUE(AddTask(d, Trusting(MakeParam(Secure("127.0.0.1", relayPort, "/cut/large.bin"),
                                              dir.Path("cut.bin"), 5, rec))));
    ASSERT_TRUE(rec.WaitFinished());
    SetRetryPauseMs(kDefaultRetryPauseMs);
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
    EXPECT_TRUE(ReadWholeFile(dir.Path("cut.bin")) == Source("large.bin"));
    EXPECT_TRUE(Contains(rec.Statuses(), "the connection broke"));

    std::map<std::string, int> asked;  // "-" is the request for the whole file
    // Polls up to 100 times at 50 ms until ten new lines appear: one whole-file request, four part
    // starts and five resumes.
    for (int i = 0; i < 100; ++i) {
        asked.clear();
        const std::vector<std::string> lines = LinesOf(root + "/cut-ranges.log");
        for (std::size_t n = loggedBefore; n < lines.size(); ++n) ++asked[lines[n]];
        if (lines.size() >= loggedBefore + 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(asked["-"], 1);
    int partStarts = 0;
    for (const auto& e : rec.Events()) {
        // A value of 0 marks the part from the whole-file request, logged as "-". Each other
        // part's starting offset must have been asked for exactly once.
        if (e.event != E::PartStarted || e.value == 0) continue;
        ++partStarts;
        EXPECT_EQ(asked["bytes=" + std::to_string(e.value) + "-"], 1) << e.value;
    }
    EXPECT_EQ(partStarts, 4);
    int resumed = 0;
    for (const auto& [range, times] : asked) resumed += times;
    // Subtracting the whole-file request and the four part starts from all requests must leave
    // five, one resume per cut connection.
    EXPECT_EQ(resumed - 1 - partStarts, 5) << ::testing::PrintToString(asked);
}

#ifdef __linux__
// Over plain HTTP the body goes from the socket into the file through a
// pipe; over TLS it cannot. Where the system refuses to move bytes into the
// file, those already out of the socket are written the ordinary way.
TEST_F(Nginx, BodiesMoveStraightIntoTheFileOrAreCopiedWhereRefused) {
    struct Case {
        const char* name;
        std::string url;
        bool refuse;
        const char* seen;
        const char* unseen;
    } cases[] = {
        {"http", Url("/large.bin"), false, "receiving straight into the file", "copying them"},
        {"https", Secure("localhost", tlsPort, "/large.bin"), false, "connecting",
         "receiving straight into the file"},
        {"refused", Url("/large.bin"), true, "copying them", "receiving straight into the file"},
        {"refused, throttled", Url("/slow/medium.bin"), true, "copying them",
         "receiving straight into the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal switch is global, so it is turned off again after each case.
        SimulateDirectReceiveRefusal(c.refuse);
        Recorder rec;
        Download d;
        ASSERT_TRUE(AddTask(d, Trusting(MakeParam(c.url, dir.Path("d.bin"), 5, rec))));
        ASSERT_TRUE(rec.WaitFinished());
        SimulateDirectReceiveRefusal(false);
        EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
        // Takes the text after the last '/', so "/slow/medium.bin" compares against "medium.bin".
        const std::string name = c.url.substr(c.url.rfind('/') + 1);
        EXPECT_TRUE(ReadWholeFile(dir.Path("d.bin")) == Source(name));
        EXPECT_TRUE(Contains(rec.Statuses(), c.seen));
        EXPECT_FALSE(Contains(rec.Statuses(), c.unseen));
        EXPECT_TRUE(WellOrdered(rec.Events()));
        std::filesystem::remove(dir.Path("d.bin"));
    }
}
#endif

}  // namespace
}  // namespace lunvexa::test
