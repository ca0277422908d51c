// The engine against nginx, started by the test fixture with our
// configuration; LUNVEXA_NGINX_DIR names its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "update/download/engine.h"
#include "update/download/tests/harness.h"

namespace lunvexa::test {
namespace {

using E = DownloadEvent;

class Nginx : public ::testing::Test {
  protected:
    // Reads the running server's two ports from the ports file in LUNVEXA_NGINX_DIR; without it,
    // each test fails at set-up.
    void SetUp() override {
        const char* d = std::getenv("LUNVEXA_NGINX_DIR");
        ASSERT_TRUE(d) << "LUNVEXA_NGINX_DIR is not set";
        root = d;
        std::ifstream ports(root + "/ports");
        // The file holds the main port and then the other port, separated by white space.
        ASSERT_TRUE(ports >> mainPort >> otherPort) << "nginx is not running";
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mainPort) + path;
    }
    std::string Source(const std::string& name) const {
        return ReadWholeFile(root + "/html/" + name);
    }

    std::string root;
    int mainPort = 0, otherPort = 0;
    TempDir dir;
};

TEST_F(Nginx, WholeFilesOfEverySize) {
    struct Case {
        const char* name;
        const char* path;
        int connections;
        // The number of parts the engine should start for that file and connection limit; small
        // files stay in one part however many connections are allowed.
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
        // Every case writes to the same path and removes it at the end, so each case creates the
        // file anew.
        const std::string out = dir.Path("out.bin");
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(Url(c.path), out, c.connections, rec)));
        ASSERT_TRUE(rec.WaitFinished());
        const std::string source = Source(c.name);
        EXPECT_TRUE(ReadWholeFile(out) == source);
        EXPECT_EQ(rec.Count(E::PartStarted), c.partsExpected);
        EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);
        // The last event, TaskFinished, carries the whole file's size.
        EXPECT_EQ(rec.Events().back().value, static_cast<std::int32_t>(source.size()));
        EXPECT_TRUE(WellOrdered(rec.Events()));
        std::filesystem::remove(out);
    }
}

TEST_F(Nginx, FollowsARedirectWithItsCookieToAnotherPort) {
    Recorder rec;
    Download d;
    // The redirect leads to the other port, whose gated file is served only with the cookie the
    // first response set.
    ASSERT_TRUE(AddTask(d, MakeParam(Url("/redirect/large.bin"), dir.Path("r.bin"), 5, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_TRUE(ReadWholeFile(dir.Path("r.bin")) == Source("gated/large.bin"));
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 0);

    // Without the cookie the other port refuses.
    Recorder refused;
    Download d2;
    const std::string gated = "http://127.0.0.1:" + std::to_string(otherPort) + "/gated/large.bin";
    ASSERT_TRUE(AddTask(d2, MakeParam(gated, dir.Path("g.bin"), 5, refused)));
    ASSERT_TRUE(refused.WaitFinished());
    // A refused request gives one connection start, one failure and the finish, with no part
    // started.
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
    // A failed download leaves no output file behind.
    EXPECT_FALSE(FileExists(dir.Path("m.bin")));
}

}  // namespace
}  // namespace lunvexa::test
