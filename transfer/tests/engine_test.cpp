// The engine against a server of ours that misbehaves on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif
#include <set>

#include "foundation/unique_system_handle.h"
#include "testing/environment_variable.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/retry_pause.h"
#include "transfer/tests/fault_server.h"
#include "transfer/tests/harness.h"

namespace lunvexa::test {
namespace {

using E = DownloadEvent;

// Each test gets a fresh TempDir and Recorder, and the retry pause drops to 20 before every test,
// so cases that force retries finish quickly; GivesUpAfter999Tries and
// GivesUpOnRepliesThatNeverGetFurther lower it further to 0 themselves.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override { SetRetryPauseMs(20); }
    TempDir dir;
    Recorder rec;
};

// The User-Agent line every expected head contains; requests are compared as whole strings, so one
// changed byte here fails each comparison.
const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

std::string ExpectedRequest(const std::string& path, const std::string& host,
                            const std::string& referer, std::int64_t range,
                            const std::string& cookie) {
    std::string out = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                      "\r\nAccept: */*\r\nReferer: " + referer + "\r\n" + kAgentLine;
    if (range > 0) out += "Range: bytes=" + std::to_string(range) + "-\r\n";
    if (!cookie.empty()) out += "Cookie: " + cookie + "\r\n";
    return out + "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

TEST_F(Engine, SendsExactRequestsThroughARedirectWithACookie) {
    const std::string body = MakeBody(100000);
    FaultServer server([&](const SeenRequest& r, Peer& peer, FaultServer& s) {
        if (r.target == "/start/file.bin")
            peer.Send(ReplyHead(302, {"Location: " + s.Url("/dl/file.bin"),
                                      "Set-Cookie: sid=xyz; Path=/; HttpOnly"}));
        else
            ServeBody(body, r, peer);
    });
    // The Host line carries the port, because the server listens on a port other than 80.
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/start/file.bin"), dir.Path("f.bin"), 2, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(ReadWholeFile(dir.Path("f.bin")), body);
    EXPECT_TRUE(WellOrdered(rec.Events()));

    std::set<std::string> seen;
    for (const auto& r : server.Requests()) seen.insert(r.head);
    // The Referer is the requested address cut before its last slash, so "/start/file.bin" gives
    // ".../start" and the redirected "/dl/file.bin" gives ".../dl".
    const std::string first = "http://" + host + "/start";
    const std::string second = "http://" + host + "/dl";
    for (const std::string& expected :
         {ExpectedRequest("/start/file.bin", host, first, 0, ""),
          ExpectedRequest("/dl/file.bin", host, second, 0, "sid=xyz"),
          ExpectedRequest("/start/file.bin", host, first, 50000, ""),
          ExpectedRequest("/dl/file.bin", host, second, 50000, "sid=xyz")}) {
        EXPECT_EQ(seen.count(expected), 1u) << expected;
    }
    // seen is a set, so this proves no fifth distinct head was sent; a head repeated exactly would
    // fold into an existing entry and go uncounted.
    EXPECT_EQ(seen.size(), 4u);
}

// Through a proxy the request line carries the whole address, with its blank sent as %20. Host
// names the origin, not the proxy. The head holds only the agent line, an optional Range and
// "Proxy-Connection: Keep-Alive": no Accept, Referer, no-cache lines or Connection: close. The two
// connections split 30000 bytes at 15000.
TEST_F(Engine, SendsTheWholeAddressToAProxy) {
    const std::string body = MakeBody(30000);
    FaultServer proxy(
        [&](const SeenRequest& r, Peer& peer, FaultServer&) { ServeBody(body, r, peer); });
    // files.example is never contacted: every byte comes from the local proxy set on the next
    // line.
    TaskParam p = MakeParam("http://files.example:81/a b.bin", dir.Path("p.bin"), 2, rec);
    p.proxyServer = "127.0.0.1:" + std::to_string(proxy.Port());
    Download d;
    ASSERT_TRUE(AddTask(d, p));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(ReadWholeFile(dir.Path("p.bin")), body);
    std::set<std::string> seen;
    for (const auto& r : proxy.Requests()) seen.insert(r.head);
    const std::string line =
        "GET http://files.example:81/a%20b.bin HTTP/1.1\r\nHost: files.example:81\r\n";
    EXPECT_EQ(seen, (std::set<std::string>{
                        line + kAgentLine + "Proxy-Connection: Keep-Alive\r\n\r\n",
                        line + kAgentLine +
                            "Range: bytes=15000-\r\nProxy-Connection: Keep-Alive\r\n\r\n"}));
}

// Replies that end the only connection at once, before anything is written.
TEST_F(Engine, RefusedRepliesFailTheConnection) {
    using Script = std::function<void(const SeenRequest&, Peer&, FaultServer&)>;
    // A reply with the given code whose five-byte body matches its Content-Length of 5, so the
    // body is fully delivered and only the code can make the engine refuse it.
    auto status = [](int code) {
        return Script([code](const SeenRequest&, Peer& p, FaultServer&) {
            p.Send(ReplyHead(code, {"Content-Length: 5"}) + "oops!");
        });
    };
    // A head-only reply, 302 unless a code is given, whose header lines are exactly those passed;
    // redirect({}) thus sends no Location at all.
    auto redirect = [](std::vector<std::string> lines, int code = 302) {
        return Script(
            [=](const SeenRequest&, Peer& p, FaultServer&) { p.Send(ReplyHead(code, lines)); });
    };
    // requests is how many requests the server must have seen when the task ends: 1 for every case
    // but the redirect loop, whose 21 means 20 redirects are followed before the next one is
    // refused.
    struct Case {
        const char* name;
        Script script;
        std::size_t requests;
    } cases[] = {
        {"307", redirect({"Location: /elsewhere"}, 307), 1},
        {"redirect with an upper-case scheme", redirect({"Location: HTTP://127.0.0.1/x"}), 1},
        {"redirect without Location", redirect({}), 1},
        {"relative redirect", redirect({"Location: /x"}, 301), 1},
        {"cookie over 4086 bytes", Script([](const SeenRequest&, Peer& p, FaultServer& s) {
             p.Send(ReplyHead(
                 302, {"Location: " + s.Url("/x"), "Set-Cookie: k=" + std::string(4085, 'v')}));
         }),
         1},
        {"redirect loop", Script([](const SeenRequest&, Peer& p, FaultServer& s) {
             p.Send(ReplyHead(302, {"Location: " + s.Url("/f.bin")}));
         }),
         21},
        {"400", status(400), 1},
        {"403", status(403), 1},
        {"404", status(404), 1},
        {"500", status(500), 1},
        {"no length", Script([](const SeenRequest&, Peer& p, FaultServer&) {
             p.Send(ReplyHead(200) + "some bytes");
         }),
         1},
        {"chunked", Script([](const SeenRequest&, Peer& p, FaultServer&) {
             p.Send(ReplyHead(200, {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n0\r\n\r\n");
         }),
         1},
        {"not HTTP",
         Script([](const SeenRequest&, Peer& p, FaultServer&) { p.Send("SSH-2.0-x\r\n\r\n"); }), 1},
    };
    // Each case gets its own server and recorder but the same path. A refusal before the length is
    // known means no split: only one ConnectionStarted despite 5 connections asked. No file may
    // remain, because nothing was written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server(c.script);
        Recorder r;
        const std::string path = dir.Path("refused.bin");
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, 5, r)));
        ASSERT_TRUE(r.WaitFinished());
        EXPECT_EQ(r.Codes(),
                  (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
        // The last event is TaskFinished, whose value is the byte count done; 0 here, where other
        // tests see the body's full size.
        EXPECT_EQ(r.Events().back().value, 0);
        EXPECT_EQ(server.Requests().size(), c.requests);
        EXPECT_FALSE(FileExists(path));
    }
}

// A control byte in a redirect's Location or Set-Cookie would end up inside
// the next request line or Cookie line; the redirect is refused instead.
TEST_F(Engine, NoControlByteFromARedirectReachesTheNextRequest) {
    // location is appended to the server's own base address, so each case differs from a valid
    // redirect only by its control byte; setCookie is sent only when non-empty.
    struct Case {
        const char* name;
        std::string location;  // appended to the server's own address
        std::string setCookie;
    } cases[] = {
        {"bare CR in Location", "/dl\rX-Evil: 1", ""},
        {"CR then header in Location", "/dl HTTP/1.1\rHost: evil\r", ""},
        {"NUL in Location", std::string("/d\0l", 4), ""},
        {"tab in Location", "/d\tl", ""},
        {"escape in Location", "/d\x1b[2Jl", ""},
        {"DEL in Location", "/d\x7fl", ""},
        {"bare CR in Set-Cookie", "/dl", "sid=a\rX-Evil: 1"},
        {"NUL in Set-Cookie", "/dl", std::string("sid=a\0b", 7)},
        {"control after the cookie's own part", "/dl", "sid=a; Path=/\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Any request after the first is served a body, so a redirect wrongly followed would show
        // up both as an extra request and as a created file.
        FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer& s) {
            if (r.index > 0) return ServeBody("late", r, p);
            std::vector<std::string> lines{"Location: " + s.Url("") + c.location};
            if (!c.setCookie.empty()) lines.push_back("Set-Cookie: " + c.setCookie);
            p.Send(ReplyHead(302, lines));
        });
        const std::string host = "127.0.0.1:" + std::to_string(server.Port());
        const std::string path = dir.Path("ctl.bin");
        Recorder r;
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/start/f.bin"), path, 2, r)));
        ASSERT_TRUE(r.WaitFinished());
        const auto requests = server.Requests();
        // Every request past the first is reported with its head, which shows where the control
        // byte would have led.
        for (std::size_t i = 1; i < requests.size(); ++i)
            ADD_FAILURE() << "followed to: " << requests[i].head;
        ASSERT_FALSE(requests.empty());
        // The first request itself must be the plain one: nothing from the reply has reached it
        // yet.
        EXPECT_EQ(requests[0].head,
                  ExpectedRequest("/start/f.bin", host, "http://" + host + "/start", 0, ""));
        EXPECT_EQ(r.Codes(),
                  (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
        EXPECT_FALSE(FileExists(path));
        // Nor does the status text repeat the bytes.
        for (const auto& status : r.Statuses())
            EXPECT_EQ(status.find_first_of(std::string("\r\0\t\x1b\x7f\x01", 6)), std::string::npos)
                << status;
    }
}

// Servers that break, stall or bend the rules; the file still arrives whole.
TEST_F(Engine, MendsFaultsAndStillWritesTheWholeFile) {
    // 200003 bytes do not divide by 4, so the last part is uneven. receiveTimeout is per case,
    // since only a stalled reply needs a short one.
    const std::string body = MakeBody(200003);
    using Script = std::function<void(const SeenRequest&, Peer&, FaultServer&)>;
    struct Case {
        const char* name;
        Script script;
        int receiveTimeout;
    } cases[] = {
        {"drops each first reply halfway",
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             // Requests 0 to 3, one per connection, each break after at most 20000 bytes; from the
             // fifth request on, every range is served whole, so the retries complete the file.
             if (r.index >= 4) return ServeBody(body, r, p);
             // rangeFrom is negative when a request asks no range; from clamps it to 0 so it can
             // be used as an offset into the body.
             const std::int64_t from = std::max<std::int64_t>(r.rangeFrom, 0);
             const std::string head = ReplyHead(
                 206, {"Content-Range: bytes " + std::to_string(from) + "-" +
                       std::to_string(body.size() - 1) + "/" + std::to_string(body.size())});
             // An unranged request gets a 200 with the full length, a ranged one a 206 whose
             // Content-Range runs from its start to the last byte of the 200003.
             p.Send(r.rangeFrom < 0
                        ? ReplyHead(200, {"Content-Length: " + std::to_string(body.size())})
                        : head);
             p.Send(std::string_view(body).substr(static_cast<std::size_t>(from), 20000));
         },
         3000},
        {"stalls in the first reply",
         [&](const SeenRequest& r, Peer& p, FaultServer& s) {
             if (r.index > 0) return ServeBody(body, r, p);
             p.Send(ReplyHead(200, {"Content-Length: " + std::to_string(body.size())}));
             p.Send(std::string_view(body).substr(0, 1000));
             // Stalls far longer than the 2000 receive timeout, so the engine must time out on
             // this reply and ask again; later requests are served normally.
             s.Stall(20000);
         },
         // Far below the stall, far above what a busy machine under Wine
         // takes to answer the requests that follow.
         2000},
        {"ignores ranges",
         [&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p, false); }, 3000},
        {"sends each head a byte at a time",
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             const std::int64_t from = std::max<std::int64_t>(r.rangeFrom, 0);
             const std::string head =
                 r.rangeFrom < 0
                     ? ReplyHead(200, {"Content-Length: " + std::to_string(body.size())})
                     : ReplyHead(206, {"Content-Range: bytes " + std::to_string(from) + "-" +
                                       std::to_string(body.size() - 1) + "/" +
                                       std::to_string(body.size())});
             // The head arrives one byte per send with 1 ms between, so the engine's head reading
             // must join many small reads before it sees the blank line.
             for (char c : head) {
                 p.Send(std::string_view(&c, 1));
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             }
             p.Send(std::string_view(body).substr(static_cast<std::size_t>(from)));
         },
         3000},
        {"answers ranges shorter than asked",
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             if (r.rangeFrom < 0) return ServeBody(body, r, p);
             // Each ranged reply covers at most 10000 bytes yet still states the full total: a
             // request from 50001 gets bytes 50001 to 60000. The engine has to ask again from
             // 60001 until the part is done.
             const std::int64_t last = std::min<std::int64_t>(r.rangeFrom + 9999, body.size() - 1);
             p.Send(ReplyHead(206, {"Content-Range: bytes " + std::to_string(r.rangeFrom) + "-" +
                                    std::to_string(last) + "/" + std::to_string(body.size())}));
             p.Send(
                 std::string_view(body).substr(static_cast<std::size_t>(r.rangeFrom),
                                               static_cast<std::size_t>(last - r.rangeFrom + 1)));
         },
         3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server(c.script);
        Recorder r;
        const std::string path = dir.Path(std::string(c.name) + ".bin");
        TaskParam p = MakeParam(server.Url("/f.bin"), path, 4, r);
        p.receiveTimeout = c.receiveTimeout;
        Download d;
        ASSERT_TRUE(AddTask(d, p));
        ASSERT_TRUE(r.WaitFinished());
        EXPECT_TRUE(ReadWholeFile(path) == body);
        // Every fault here must be mended by a new request; a ConnectionFailed would mean a
        // connection gave up.
        EXPECT_EQ(r.Count(E::ConnectionFailed), 0);
        EXPECT_EQ(r.Events().back().value, static_cast<std::int32_t>(body.size()));
        EXPECT_TRUE(WellOrdered(r.Events()));
    }
}

// A short reply may announce any length; a file that cannot fit is not
// even begun, so the disk is never filled on a server's word.
// A file of no bytes is one like any other: created empty, in one request.
TEST_F(Engine, SavesAnEmptyFileEmpty) {
    // A zero Content-Length with no body: the file is created empty in one request.
    FaultServer server([](const SeenRequest&, Peer& p, FaultServer&) {
        p.Send(ReplyHead(200, {"Content-Length: 0"}));
    });
    const std::string path = dir.Path("empty.bin");
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, 5, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    // Exactly these four events: no part is split off and no PartStarted is reported for a file of
    // no bytes.
    EXPECT_EQ(rec.Codes(), (std::vector<E>{E::ConnectionStarted, E::SizeKnown,
                                           E::ConnectionFinished, E::TaskFinished}));
    EXPECT_EQ(server.Requests().size(), 1u);
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A program may end right after its download has: once the owner has let go
// of a finished download, nothing of it may still run, not even the release
// of the task, which a slow release here stands for. A thread of it still
// running when the process ends meets the process's teardown.
TEST_F(Engine, NothingOfAFinishedDownloadRunsOnceItsOwnerHasLetGo) {
    // SlowRelease's destructor sleeps 300 ms before setting the flag. Held by the callback, it is
    // destroyed only when the engine drops its last copy of that callback. The flag being set once
    // d is gone shows that d's destruction waited for that release.
    FaultServer server([](const SeenRequest& r, Peer& peer, FaultServer&) {
        ServeBody(MakeBody(30000), r, peer);
    });
    struct SlowRelease {
        explicit SlowRelease(std::atomic<bool>* flag) : released(flag) {}
        SlowRelease(const SlowRelease&) = delete;
        SlowRelease& operator=(const SlowRelease&) = delete;
        std::atomic<bool>* released;
        ~SlowRelease() {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released->store(true);
        }
    };
    std::atomic<bool> released{false};
    {
        Download d;
        {
            TaskParam p = MakeParam(server.Url("/f.bin"), dir.Path("r.bin"), 2, rec);
            // The wrapper forwards every event unchanged; it exists only to carry mark, whose sole
            // owner is this callback once p leaves scope.
            p.eventCallback = [inner = p.eventCallback,
                               mark = std::make_shared<SlowRelease>(&released)](
                                  E e, Connection* source, std::int32_t value, std::int32_t extra,
                                  Task* task) { return inner(e, source, value, extra, task); };
            ASSERT_TRUE(AddTask(d, p));
        }
        ASSERT_TRUE(rec.WaitFinished());
    }
    // Checked right after d's scope ended: any release still pending on another thread would leave
    // the flag false here.
    EXPECT_TRUE(released.load());
}

// Announces 1 GiB more than the free space of the test directory. The first reply sends 60 bytes
// of it; any later request gets a 404. The engine must refuse before creating the file and say so
// in a status naming "free space" and the announced number.
TEST_F(Engine, RefusesALengthBeyondTheFreeSpace) {
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const auto free = static_cast<std::int64_t>(std::filesystem::space(dir.Path("")).available);
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Guards the sum against overflow: with free above the largest int64 minus 1 GiB, the largest
    // value is announced instead.
    const std::int64_t announced = free > most - kGiB ? most : free + kGiB;
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) {
        if (r.index > 0) return void(p.Send(ReplyHead(404)));
        p.Send(ReplyHead(200, {"Content-Length: " + std::to_string(announced)}));
        p.Send(std::string(60, 'x'));
    });
    const std::string path = dir.Path("huge.bin");
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, 5, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_EQ(rec.Codes(),
              (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
    EXPECT_FALSE(FileExists(path));
    const auto statuses = rec.Statuses();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [&](const std::string& s) {
        return s.find("free space") != std::string::npos &&
               s.find(std::to_string(announced)) != std::string::npos;
    })) << (statuses.empty() ? "" : statuses.back());
}

// With LUNVEXA_LOG naming a file, each status text also goes there with the
// task's address, one line each, and no cookie value goes with it.
TEST_F(Engine, WritesItsStatusTextsIntoTheRecord) {
    // The first request is redirected with a cookie whose value must not reach the log; the second
    // gets a 404, so the task ends after at least two statuses.
    FaultServer server([](const SeenRequest& r, Peer& p, FaultServer& s) {
        if (r.index == 0)
            return void(p.Send(
                ReplyHead(302, {"Location: " + s.Url("/g.bin"), "Set-Cookie: sid=secretvalue"})));
        p.Send(ReplyHead(404, {"Content-Length: 0"}));
    });
    const std::string log = dir.Path("record.log");
    lunvexa::testing::SetVariable("LUNVEXA_LOG", log);
    {
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("logged.bin"), 1, rec)));
        ASSERT_TRUE(rec.WaitFinished());
    }
    lunvexa::testing::SetVariable("LUNVEXA_LOG", "");
    std::vector<std::string> expected;
    for (const std::string& status : rec.Statuses())
        expected.push_back("download\t" + server.Url("/f.bin") + "\t" + status);
    ASSERT_GE(expected.size(), 2u);
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Equality of the whole vectors proves each status was written once, in order, and nothing
    // else was.
    EXPECT_EQ(lines, expected);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("secretvalue"), std::string::npos) << line;
}

// With one connection, the first reply breaks after 30000 of 100000 bytes. The engine must ask
// again with a Range from exactly 30000, and the second, whole reply completes the file in two
// requests.
TEST_F(Engine, ResumesABrokenPartFromThePositionReached) {
    const std::string body = MakeBody(100000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) {
        if (r.index > 0) return ServeBody(body, r, p);
        p.Send(ReplyHead(200, {"Content-Length: " + std::to_string(body.size())}));
        p.Send(std::string_view(body).substr(0, 30000));
    });
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("r.bin"), 1, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_TRUE(ReadWholeFile(dir.Path("r.bin")) == body);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rangeFrom, 30000);
}

// The self-update tells a whole file by the bytes the engine counted as
// written, so a body that ends short must never count up to the total.
TEST_F(Engine, CountsOnlyTheBytesWritten) {
    // No zero byte in the file, so that the bytes written can be told from
    // the holes left between them.
    std::string body = MakeBody(100000);
    // Replaces any zero byte in the body, since further down a zero in the file marks a byte never
    // written.
    std::replace(body.begin(), body.end(), '\0', '\1');
    const std::string length = "Content-Length: " + std::to_string(body.size());
    using Script = std::function<void(const SeenRequest&, Peer&, FaultServer&)>;
    // sent is the most bytes of the file the server sends, so the count the engine reports at the
    // end may not exceed it.
    struct Case {
        const char* name;
        int connections;
        std::int64_t sent;  // bytes of the file the server sends in all, at most
        Script script;
    } cases[] = {
        {"the only reply ends short", 5, 60000,
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             // Only the unranged first request gets bytes; every retry is refused with a 404.
             if (r.rangeFrom >= 0) return void(p.Send(ReplyHead(404)));
             p.Send(ReplyHead(200, {length}) + body.substr(0, 60000));
         }},
        {"each part ends short", 4, 4 * 5000,
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             // Each of the four connections' first request gets a reply that claims its part runs
             // to byte 99999 yet sends only 5000 bytes; requests from the fifth on are refused.
             if (r.index >= 4) return void(p.Send(ReplyHead(404)));
             const std::int64_t from = std::max<std::int64_t>(r.rangeFrom, 0);
             p.Send((r.rangeFrom < 0 ? ReplyHead(200, {length})
                                     : ReplyHead(206, {"Content-Range: bytes " +
                                                       std::to_string(from) + "-99999/100000"})) +
                    body.substr(static_cast<std::size_t>(from), 5000));
         }},
        {"the last byte never comes", 1, 99999,
         [&](const SeenRequest& r, Peer& p, FaultServer&) {
             // The reply stops one byte short of the announced 100000 and retries are refused, so
             // the count must stay at or below 99999.
             if (r.rangeFrom >= 0) return void(p.Send(ReplyHead(404)));
             p.Send(ReplyHead(200, {length}) + body.substr(0, 99999));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server(c.script);
        Recorder r;
        Download d;
        std::int64_t most = 0, atFinish = -1, totalAtFinish = -1;
        // Records the largest done count seen over all events, and the done and total counts at
        // TaskFinished, each read through the Download itself.
        r.onEvent = [&](E e) {
            most = std::max(most, GetDoneLength64(d));
            if (e != E::TaskFinished) return;
            atFinish = GetDoneLength64(d);
            totalAtFinish = GetTotalLength64(d);
        };
        const std::string path = dir.Path("short.bin");
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, c.connections, r)));
        ASSERT_TRUE(r.WaitFinished());
        EXPECT_EQ(totalAtFinish, 100000);
        EXPECT_LE(atFinish, c.sent);
        // Even the highest count seen at any event stays below the total, so a short body never
        // reaches the 100000.
        EXPECT_LT(most, 100000);
        // What was counted is in the file, where it belongs, and no more.
        const std::string written = ReadWholeFile(path);
        // The file keeps its full announced length; the unwritten stretches read as zero bytes.
        ASSERT_EQ(written.size(), body.size());
        std::int64_t inFile = 0;
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (written[i] == '\0') continue;
            ++inFile;
            ASSERT_EQ(written[i], body[i]) << "at " << i;
        }
        // Every nonzero byte was just checked against the body, so the count at the end must equal
        // exactly the bytes present in the file.
        EXPECT_EQ(atFinish, inFile);
        // Removed so the next case, on the same path, meets no existing file.
        std::filesystem::remove(path);
    }
}

// The unranged request gets the 100000-byte body; every ranged request gets a different
// 100100-byte file. The three other connections' replies speak of another length and must be
// refused, at least three failures. Only the first 25000 bytes, the first of four parts, must
// match.
TEST_F(Engine, AReplyOfAnotherLengthWritesNothing) {
    const std::string body = MakeBody(100000);
    // Ranged replies speak of a longer file with other bytes.
    const std::string other = MakeBody(100100, 2);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) {
        ServeBody(r.rangeFrom < 0 ? body : other, r, p);
    });
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("l.bin"), 4, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_GE(rec.Count(E::ConnectionFailed), 3);
    const std::string written = ReadWholeFile(dir.Path("l.bin"));
    ASSERT_EQ(written.size(), body.size());
    EXPECT_TRUE(written.substr(0, 25000) == body.substr(0, 25000));
    // Only the first connection's stream, which agrees, may have gone on
    // into freed parts; everything else stays unwritten.
    for (std::size_t i = 25000; i < written.size(); ++i)
        ASSERT_TRUE(written[i] == body[i] || written[i] == '\0') << "wrong byte at " << i;
}

// Four parts of 25000. The first request for the part at 50000 is refused, freeing that part,
// while the other ranged requests wait 300 ms. The first connection, ending its own part first,
// takes the freed one and reports it once as PartContinued from 50000 to 75000.
TEST_F(Engine, AFinishedConnectionTakesAPartNobodyHolds) {
    const std::string body = MakeBody(100000);
    std::atomic<bool> refused{false};
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer& s) {
        // The third part's first request is refused; the others come
        // late enough that its part is free by the time they finish.
        if (r.rangeFrom == 50000 && !refused.exchange(true)) {
            p.Send(ReplyHead(404));
            return;
        }
        if (r.rangeFrom > 0 && r.rangeFrom != 50000) s.Stall(300);
        ServeBody(body, r, p);
    });
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("c.bin"), 4, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_TRUE(ReadWholeFile(dir.Path("c.bin")) == body);
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 1);
    int continued = 0;
    for (const auto& e : rec.Events()) {
        if (e.event != E::PartContinued) continue;
        ++continued;
        EXPECT_EQ(e.value, 50000);
        EXPECT_EQ(e.extra, 75000);
    }
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(WellOrdered(rec.Events()));
}

// The name is 1018 bytes, so the two paths are 1022 and 1021 bytes. The blank grows by two when
// sent as %20, making 1024 and 1023 bytes on the wire.
TEST_F(Engine, SendsPathsOfAtMost1023Bytes) {
    const std::string body = MakeBody(100);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    // One blank, sent as three bytes: 1024 and 1023 bytes on the wire.
    const std::string name = std::string(500, 'a') + " " + std::string(517, 'b');
    for (const std::string& path : {"/" + name + "xyz", "/" + name + "xy"}) {
        SCOPED_TRACE(path.size());
        Recorder r;
        const std::size_t before = server.Requests().size();
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url(path), dir.Path("p.bin"), 1, r)));
        ASSERT_TRUE(r.WaitFinished());
        // A path fits when its sent form, two bytes longer, stays within 1023. The 1024-byte one
        // must fail with no request made; the other reaches the server as a 1023-byte target.
        const bool fits = path.size() + 2 <= 1023;
        EXPECT_EQ(server.Requests().size() - before, fits ? 1u : 0u);
        EXPECT_EQ(r.Count(E::ConnectionFailed), fits ? 0 : 1);
        if (fits) {
            EXPECT_EQ(server.Requests().back().target.size(), 1023u);
        }
    }
}

// 20479 bytes stay one part, 0 to 20479. At 20480 five connections each get 4096 bytes. A
// PartStarted carries start and end with the end exclusive, so the single part's end equals the
// length.
TEST_F(Engine, SplitsOnlyFilesOf20480BytesOrMore) {
    for (std::size_t size : {20479u, 20480u}) {
        SCOPED_TRACE(size);
        const std::string body = MakeBody(size);
        FaultServer server(
            [&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
        Recorder r;
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("s.bin"), 5, r)));
        ASSERT_TRUE(r.WaitFinished());
        EXPECT_TRUE(ReadWholeFile(dir.Path("s.bin")) == body);
        std::set<std::pair<int, int>> parts;
        for (const auto& e : r.Events())
            if (e.event == E::PartStarted) parts.insert({e.value, e.extra});
        if (size < 20480)
            EXPECT_EQ(parts, (std::set<std::pair<int, int>>{{0, 20479}}));
        else
            EXPECT_EQ(parts,
                      (std::set<std::pair<int, int>>{
                          {0, 4096}, {4096, 8192}, {8192, 12288}, {12288, 16384}, {16384, 20480}}));
        EXPECT_EQ(r.Count(E::ConnectionStarted), size < 20480 ? 1 : 5);
        // Removed so the second size does not meet the first size's file under the same name.
        std::filesystem::remove(dir.Path("s.bin"));
    }
}

// A file already at the path makes the engine ask SameNameFile. That call must come on a
// connection's thread; every other event on one task thread, taken as the thread of the last
// event. The recorder's default answer must let the download go on, since it finishes in full.
TEST_F(Engine, DeliversEventsOnItsOwnThreadsInOrder) {
    const std::string body = MakeBody(150000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    const std::string path = dir.Path("t.bin");
    { std::ofstream(path) << "old"; }
    Download d;
    std::int32_t doneAtFinish = -1;
    rec.onEvent = [&](E e) {
        if (e == E::TaskFinished) doneAtFinish = GetDoneLength(d);
    };
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, 3, rec)));
    ASSERT_TRUE(rec.WaitFinished());
    const auto events = rec.Events();
    EXPECT_TRUE(WellOrdered(events));
    const std::thread::id taskThread = events.back().thread;
    for (const auto& e : events) {
        EXPECT_NE(e.thread, std::this_thread::get_id());
        if (e.event == E::SameNameFile) {
            EXPECT_NE(e.thread, taskThread);
            // Checked as shown: value 3 and extra the 150000-byte length.
            EXPECT_EQ(e.value, 3);
            EXPECT_EQ(e.extra, 150000);
        } else {
            EXPECT_EQ(e.thread, taskThread);
        }
        if (e.event == E::SizeKnown) {
            EXPECT_EQ(e.value, 150000);
        }
    }
    EXPECT_EQ(rec.Count(E::SameNameFile), 1);
    // doneAtFinish is read from inside the TaskFinished callback, so the whole length is already
    // counted when it runs.
    EXPECT_EQ(doneAtFinish, 150000);
    EXPECT_EQ(events.back().value, 150000);
    // Once TaskFinished has returned the Download is empty again.
    for (int i = 0; i < 100 && GetTotalLength64(d) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(GetDoneLength(d), 0);
    Recorder again;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("t2.bin"), 3, again)));
    ASSERT_TRUE(again.WaitFinished());
}

// Answers to SameNameFile: 0 lets the engine pick f(n).bin, the first free number; 2 writes to the
// save path as it now stands; 1 and any unknown answer fail the task. With f(1) to f(99) taken, no
// name is left and it fails too. Each case has its own directory, so earlier files do not count as
// taken.
TEST_F(Engine, AnswersToASameNameFile) {
    const std::string body = MakeBody(30000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    struct Case {
        const char* name;
        std::int32_t answer;
        bool rename;            // the callback names another file
        int takenNumbers;       // f(1).bin .. f(n).bin exist beforehand
        const char* writtenTo;  // empty: the download fails
    } cases[] = {
        {"engine picks a name", 0, false, 0, "f(1).bin"},
        {"engine skips taken names", 0, false, 3, "f(4).bin"},
        {"no free name in 99", 0, false, 99, ""},
        {"abandon", 1, false, 0, ""},
        {"keep the name", 2, false, 0, "f.bin"},
        {"keep the changed name", 2, true, 0, "chosen.bin"},
        {"unknown answer", 7, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        { std::ofstream(here.Path("f.bin")) << "old"; }
        for (int n = 1; n <= c.takenNumbers; ++n)
            std::ofstream(here.Path("f(" + std::to_string(n) + ").bin")) << "old";
        Recorder r;
        // SetTaskSavePath inside the callback changes where the file goes; with answer 2 the
        // engine keeps that changed name.
        r.onSameName = [&](Task* task) {
            if (c.rename) SetTaskSavePath(task, here.Path("chosen.bin"));
            return c.answer;
        };
        Download d;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), here.Path("f.bin"), 2, r)));
        ASSERT_TRUE(r.WaitFinished());
        if (*c.writtenTo) {
            EXPECT_TRUE(ReadWholeFile(here.Path(c.writtenTo)) == body);
            EXPECT_EQ(r.Count(E::ConnectionFailed), 0);
        } else {
            // A failed case ends with exactly these four events, SameNameFile between the start
            // and the failure, and nothing is written.
            EXPECT_EQ(r.Codes(), (std::vector<E>{E::ConnectionStarted, E::SameNameFile,
                                                 E::ConnectionFailed, E::TaskFinished}));
        }
        // Unless the answer kept f.bin itself, the existing file must keep its old content.
        if (std::string(c.writtenTo) != "f.bin") {
            EXPECT_EQ(ReadWholeFile(here.Path("f.bin")), "old");
        }
    }
}

// n.bin exists, so the engine picks n(1).bin; TaskSavePath read inside TaskFinished must name that
// chosen file, not the one asked for.
TEST_F(Engine, ReportsTheSavePathItChose) {
    const std::string body = MakeBody(1000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    { std::ofstream(dir.Path("n.bin")) << "old"; }
    Text reported;
    Task* seenTask = nullptr;
    DownloadCallback inner = rec.Callback();
    TaskParam p = MakeParam(server.Url("/f.bin"), dir.Path("n.bin"), 1, rec);
    p.eventCallback = [&](E e, Connection* c, std::int32_t v, std::int32_t x, Task* t) {
        if (e == E::TaskFinished) reported = TaskSavePath(t);
        seenTask = t;
        return inner(e, c, v, x, t);
    };
    Download d;
    ASSERT_TRUE(AddTask(d, p));
    ASSERT_TRUE(rec.WaitFinished());
    EXPECT_NE(seenTask, nullptr);
    EXPECT_EQ(reported, dir.Path("n(1).bin"));
}

// Addresses with no file path or of another scheme, and a referer holding CR LF, are refused by
// AddTask itself. The first accepted task reaches a server that stalls, so it is still running
// when the second AddTask comes; that second task is refused without a request or any event.
TEST_F(Engine, RefusesTasksWithoutStartingAnything) {
    FaultServer server([](const SeenRequest&, Peer&, FaultServer& s) { s.Stall(20000); });
    Download d;
    for (const char* address :
         {"", "http://127.0.0.1", "https://127.0.0.1", "ftp://127.0.0.1/f.bin"})
        EXPECT_FALSE(AddTask(d, MakeParam(address, dir.Path("x.bin"), 1, rec))) << address;
    TaskParam smuggling = MakeParam(server.Url("/f.bin"), dir.Path("x.bin"), 1, rec);
    smuggling.referer = "http://h/\r\nX-Evil: 1";
    EXPECT_FALSE(AddTask(d, smuggling));
    // A second task while one runs is refused and leaves the first alone.
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("x.bin"), 1, rec)));
    Recorder other;
    EXPECT_FALSE(AddTask(d, MakeParam(server.Url("/g.bin"), dir.Path("y.bin"), 1, other)));
    // Polls up to about 5 s until the server has a request and the recorder an event, since both
    // arrive from other threads.
    for (int i = 0; i < 500 && (server.Requests().empty() || rec.Codes().empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(other.Events().empty());
    // The stalled reply keeps the only connection waiting, so ConnectionStarted is the only event
    // so far.
    EXPECT_EQ(rec.Codes(), (std::vector<E>{E::ConnectionStarted}));
    DestroyDownload(d);
}

// The unranged request is served whole but counts only its own first part of 25000; every ranged
// request hangs. Destroying must reset the counts to 0, stop all events, no TaskFinished even 300
// ms later, and leave the Download ready for a new task.
TEST_F(Engine, DestroyStopsTheTaskAndSilencesIt) {
    const std::string body = MakeBody(100000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer& s) {
        if (r.rangeFrom < 0) return ServeBody(body, r, p);
        s.Stall(20000);  // every later part hangs
    });
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("d.bin"), 4, rec)));
    for (int i = 0; i < 500 && rec.Count(E::ConnectionFinished) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rec.Count(E::ConnectionFinished), 1);
    EXPECT_EQ(GetDoneLength(d), 25000);
    DestroyDownload(d);
    const std::size_t seen = rec.Events().size();
    EXPECT_EQ(GetDoneLength(d), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec.Events().size(), seen);
    EXPECT_EQ(rec.Count(E::TaskFinished), 0);
    // The emptied Download takes a new task.
    Recorder again;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("d2.bin"), 1, again)));
    ASSERT_TRUE(again.WaitFinished());
}

// The self-update ends its download from inside the engine's own callback.
// DestroyDownload must not then wait for the very callback it is called
// from: with a stop wait of a minute, a wait on itself would outlast the
// half minute this test gives it.
TEST_F(Engine, DestroyFromInsideACallbackDoesNotWaitForIt) {
    const std::string body = MakeBody(100000);
    // Each case destroys from inside a different callback: TaskFinished on the task thread,
    // PartProgress while hung connections still run, and SameNameFile on a connection's thread,
    // for which existing puts a file in the way.
    struct Case {
        const char* name;
        E event;
        const char* existing;  // a file in the way, for SameNameFile
    } cases[] = {
        {"TaskFinished on the task thread", E::TaskFinished, ""},
        {"progress while connections run", E::PartProgress, ""},
        {"SameNameFile on a connection's thread", E::SameNameFile, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer& s) {
            if (r.rangeFrom < 0 || c.event == E::TaskFinished) return ServeBody(body, r, p);
            s.Stall(20000);  // later parts hang, so connections are still at work
        });
        TempDir here;
        const std::string path = here.Path("f.bin");
        if (*c.existing) std::ofstream(path) << c.existing;
        Recorder r;
        Download d;
        std::mutex mu;
        std::condition_variable cv;
        bool returned = false;
        std::size_t eventsAtReturn = 0;
        // Destroys, then records under mu that it returned and how many events the recorder had by
        // then.
        auto destroy = [&] {
            DestroyDownload(d);
            std::lock_guard lock(mu);
            returned = true;
            eventsAtReturn = r.Events().size();
            cv.notify_all();
        };
        std::atomic<bool> once{false};
        r.onEvent = [&](E e) {
            // once lets only the first matching event destroy; SameNameFile is left out here
            // because that case destroys from onSameName.
            if (e == c.event && e != E::SameNameFile && !once.exchange(true)) destroy();
        };
        // Returns 1, the abandon answer, whether or not this case destroys here.
        r.onSameName = [&](Task*) {
            if (c.event == E::SameNameFile) destroy();
            return 1;
        };
        // The callback that destroyed goes on using this test's objects
        // until it returns; they outlive it.
        bool callbackLeft = false;
        TaskParam p = MakeParam(server.Url("/f.bin"), path, 4, r);
        // Sets callbackLeft only once the destroying callback has itself returned, so the test
        // objects it uses stay alive until then.
        p.eventCallback = [&, inner = p.eventCallback](E e, Connection* source, std::int32_t value,
                                                       std::int32_t extra, Task* task) {
            const std::int32_t answer = inner(e, source, value, extra, task);
            std::lock_guard lock(mu);
            if (returned && e == c.event) {
                callbackLeft = true;
                cv.notify_all();
            }
            return answer;
        };
        // A stop wait of a minute: waiting on its own callback would exceed the 30 s the test
        // allows below.
        p.stopWait = 60000;
        ASSERT_TRUE(AddTask(d, p));
        std::unique_lock lock(mu);
        // If DestroyDownload does not return within 30 s it must be waiting for the callback it
        // runs in.
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return returned; }))
            ADD_FAILURE() << "DestroyDownload waited for the callback it was called from";
        cv.wait(lock, [&] { return callbackLeft; });
        lock.unlock();
        // No callback comes after DestroyDownload has returned (the recorder
        // notes a SameNameFile only once its callback returns), and the
        // Download takes a new task.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The recorder notes SameNameFile only after its callback returns, which is after
        // DestroyDownload returned, hence the single extra event there.
        EXPECT_EQ(r.Events().size(), eventsAtReturn + (c.event == E::SameNameFile ? 1 : 0));
        EXPECT_EQ(GetTotalLength64(d), 0);
        Recorder again;
        ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), here.Path("g.bin"), 1, again)));
        DestroyDownload(d);
    }
}

// The server sends 100 of 50000 bytes and stalls, so the file is checked mid-download: already
// 50000 bytes long on disk, with the first 100 in place.
TEST_F(Engine, HoldsTheFileOpenAtFullLengthWhileDownloading) {
    const std::string body = MakeBody(50000);
    FaultServer server([&](const SeenRequest&, Peer& p, FaultServer& s) {
        p.Send(ReplyHead(200, {"Content-Length: " + std::to_string(body.size())}));
        p.Send(std::string_view(body).substr(0, 100));
        s.Stall(20000);
    });
    const std::string path = dir.Path("h.bin");
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), path, 1, rec)));
    for (int i = 0; i < 500 && GetDoneLength(d) < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(GetDoneLength(d), 100);
    EXPECT_EQ(GetTotalLength64(d), 50000);
    EXPECT_EQ(std::filesystem::file_size(path), 50000u);
    EXPECT_TRUE(ReadWholeFile(path).substr(0, 100) == body.substr(0, 100));
#ifdef _WIN32
    // Others may read and write the file, not delete it.
    EXPECT_TRUE(UniqueFileHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr)));
    // The engine's handle does not share deletion, so this delete is refused and the file remains.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_TRUE(FileExists(path));
#endif
    DestroyDownload(d);
}

#ifdef _WIN32
// Opens the file for writing while allowing others to read and write; it fails when some open
// handle refuses to share writing.
bool OthersCanWrite(const std::string& path) {
    return static_cast<bool>(UniqueFileHandle(CreateFileA(path.c_str(), GENERIC_WRITE,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                          nullptr, OPEN_EXISTING, 0, nullptr)));
}
#endif

// The owner judges the file it takes over, and on Windows nobody else may
// write it meanwhile: the engine's handle, which lets no other writer in,
// stays open from the file's creation into the owner's hands.
TEST_F(Engine, HandsItsFileOverStillOpenAtTheEnd) {
    // With handOverFile the file can be taken once in TaskFinished; a second take, and any take
    // without it, gives nothing. On Windows the handed-over file stays closed to other writers
    // until the owner resets it; the engine's own close opens it to them.
    const std::string body = MakeBody(50000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    for (const bool handOver : {true, false}) {
        SCOPED_TRACE(handOver ? "handed over" : "closed by the engine");
        const std::string path = dir.Path(handOver ? "held.bin" : "closed.bin");
        Recorder r;
        DownloadCallback inner = r.Callback();
        std::unique_ptr<OutputFile> taken, takenAgain;
        // Only set and read on Windows.
        [[maybe_unused]] bool writableAtTheEnd = false;
        TaskParam p = MakeParam(server.Url("/f.bin"), path, 3, r);
        p.handOverFile = handOver;
        p.eventCallback = [&](E e, Connection* c, std::int32_t v, std::int32_t x, Task* t) {
            if (e == E::TaskFinished) {
#ifdef _WIN32
                writableAtTheEnd = OthersCanWrite(path);
#endif
                taken = TakeTaskFile(t);
                takenAgain = TakeTaskFile(t);
            }
            return inner(e, c, v, x, t);
        };
        Download d;
        ASSERT_TRUE(AddTask(d, p));
        ASSERT_TRUE(r.WaitFinished());
        EXPECT_EQ(r.Count(E::ConnectionFailed), 0);
        EXPECT_EQ(taken != nullptr, handOver);
        EXPECT_FALSE(takenAgain);
        if (taken) {
            // Asks 10 bytes past the end and must get exactly the body, so the read stops at the
            // file's end.
            EXPECT_TRUE(taken->ReadAt(0, body.size() + 10) == body);
            EXPECT_EQ(taken->Size(), static_cast<std::int64_t>(body.size()));
        }
#ifdef _WIN32
        EXPECT_EQ(writableAtTheEnd, !handOver);
        EXPECT_EQ(OthersCanWrite(path), !handOver) << "while the owner holds it";
        taken.reset();
        EXPECT_TRUE(OthersCanWrite(path)) << "once the owner has let go";
#endif
        EXPECT_TRUE(ReadWholeFile(path) == body);
    }
}

// The port comes from a listener already closed, so connecting fails each time; with no pause the
// tries run quickly. The only connection must fail once, after a "cannot connect" status exactly
// 999 times.
TEST_F(Engine, GivesUpAfter999Tries) {
    SetRetryPauseMs(0);
    std::uint16_t closedPort;
    {
        Listener l;
        closedPort = l.Port();
    }
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam("http://127.0.0.1:" + std::to_string(closedPort) + "/f.bin",
                                     dir.Path("g.bin"), 1, rec)));
    ASSERT_TRUE(rec.WaitFinished(std::chrono::seconds(50)));
    EXPECT_EQ(rec.Codes(),
              (std::vector<E>{E::ConnectionStarted, E::ConnectionFailed, E::TaskFinished}));
    auto statuses = rec.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                         "cannot connect to 127.0.0.1:" + std::to_string(closedPort)),
              999);
}

// A server that ignores ranges and breaks off every reply at the same place
// sends bytes each time, yet the file never grows: that is no progress, and
// the tries run out as for a server that cannot be reached.
TEST_F(Engine, GivesUpOnRepliesThatNeverGetFurther) {
    // Every reply is a 200 that breaks off after 8000 of 30000 bytes, ignoring the Range asked, so
    // the file never passes 8000. Exactly 999 requests are made before the one connection fails.
    // The 404 from request 1200 only ends an engine that would otherwise go on.
    SetRetryPauseMs(0);
    const std::string body = MakeBody(30000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) {
        // Past the tries allowed the engine is endless; end it there.
        if (r.index >= 1200) return void(p.Send(ReplyHead(404)));
        p.Send(ReplyHead(200, {"Content-Length: " + std::to_string(body.size())}) +
               body.substr(0, 8000));
    });
    Download d;
    ASSERT_TRUE(AddTask(d, MakeParam(server.Url("/f.bin"), dir.Path("n.bin"), 1, rec)));
    ASSERT_TRUE(rec.WaitFinished(std::chrono::seconds(300)));
    EXPECT_EQ(rec.Count(E::ConnectionFailed), 1);
    EXPECT_EQ(server.Requests().size(), 999u);
}

TEST_F(Engine, KeepsToASpeedLimit) {
    // 300 KB at 100 KB/s: the limit is counted in one-second windows, so even
    // with the whole first window's allowance taken at once, the last bytes
    // can only come in a third window, two seconds after the first began.
    const std::string body = MakeBody(300000);
    FaultServer server([&](const SeenRequest& r, Peer& p, FaultServer&) { ServeBody(body, r, p); });
    // Three connections share the 100000 bytes per second limit, so splitting cannot speed the
    // 300000 bytes past it.
    TaskParam p = MakeParam(server.Url("/f.bin"), dir.Path("v.bin"), 3, rec);
    p.speedLimit = 100000;
    const auto started = std::chrono::steady_clock::now();
    Download d;
    ASSERT_TRUE(AddTask(d, p));
    ASSERT_TRUE(rec.WaitFinished());
    // Measured from before AddTask to the end of the task, so it covers every window the download
    // used.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(ReadWholeFile(dir.Path("v.bin")) == body);
    // Windows are told apart in whole milliseconds: allow one per window.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1998));
}

}  // namespace
}  // namespace lunvexa::test
