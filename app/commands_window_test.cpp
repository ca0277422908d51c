// The commands and the start-up on the real window in this process: the
// resolutions go to the stand-in of the service that the test fixture
// starts, the maker's pages come from a recording server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/resolve_commands.h"
#include "app/startup.h"
#include "foundation/services.h"
#include "testing/environment_variable.h"
#include "testing/held_reply.h"
#include "testing/recording_server.h"
#include "testing/standin_state.h"
#include "testing/window_probe.h"
#include "toolkit/services.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace lunvexa {
namespace {

#ifdef _WIN32
// The texts a box shows in its static controls; the toolkit box of the other
// build offers no such reading.
std::vector<Text> BoxTexts(WindowHandle box) {
    // Filled through the LPARAM of EnumChildWindows, which passes the vector's address to the
    // callback for each child.
    std::vector<Text> texts;
    EnumChildWindows(
        static_cast<HWND>(box),
        [](HWND child, LPARAM out) -> BOOL {
            wchar_t kind[32] = {};
            GetClassNameW(child, kind, 32);
            // Only Static children hold the box's message; children of other classes are passed
            // over, and returning TRUE goes on to the next child.
            if (std::wstring(kind) != L"Static") return TRUE;
            wchar_t wide[512] = {};
            const int n = GetWindowTextW(child, wide, 512);
            char narrow[1024] = {};
            // Converts to code page 936 bytes; 1024 bytes give two to each of the 512 wide
            // characters. If the conversion fails, m is zero and an empty text is added.
            const int m =
                WideCharToMultiByte(936, 0, wide, n, narrow, sizeof narrow, nullptr, nullptr);
            reinterpret_cast<std::vector<Text>*>(out)->emplace_back(narrow, m > 0 ? m : 0);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}
#endif

// One window serves the whole suite: closing one costs seconds under Wine.
class CommandsWindowTest : public ::testing::Test {
  protected:
    // Runs once before the first test: marks this thread as the UI thread, then creates and opens
    // the shared window. A failed Open is only remembered, and SetUp then fails each test.
    static void SetUpTestSuite() {
        SetUiThread();
        window = new MainWindow(WindowEvents{});
        opened = window->Open();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }
    void SetUp() override {
        // Without the loaded StandinState the test is skipped, not failed; the web and storage
        // hosts are then pointed at the address it gives.
        if (!standin.Load()) GTEST_SKIP() << "no stand-in: run through ctest";
        ASSERT_TRUE(opened) << "no display";
        for (const char* v : {"LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST"})
            testing::SetVariable(v, standin.HostSetting());
    }

    static bool Box3Is(const Text& text) { return ControlText(Control::RealAddressBox) == text; }
    static Text Caption() { return probe::ProbeControl(Control::ResolveButton).text; }
    static bool Enabled(Control c) { return probe::ProbeControl(c).enabled; }

    // Shared by every test, so each test sets the boxes it reads instead of counting on a fresh
    // window.
    static MainWindow* window;
    static bool opened;
    StandinState standin;
};
MainWindow* CommandsWindowTest::window = nullptr;
bool CommandsWindowTest::opened = false;

// Two runs overlap. The missing share's run writes its result while the slow run still waits, and
// the slow run, ending later, overwrites the box.
TEST_F(CommandsWindowTest, RunsOverlapAndTheLastToFinishWritesTheBox) {
    SetControlText(Control::ShareAddressBox, standin["share_slow"]);
    ResolveCommand();
    // The slow run waits for the interface while the window keeps working.
    ASSERT_TRUE(probe::RunUiUntil([] { return Box3Is("解析中，请稍后..."); }));

    SetControlText(Control::ShareAddressBox, standin["share_missing"]);
    ResolveCommand();
    ASSERT_TRUE(probe::RunUiUntil([] { return Box3Is("分享已失效"); }));
    // The caption is back to its default although the slow run has not finished yet.
    EXPECT_EQ(Caption(), "解析地址");

    const Text real = standin["real_slow"];
    ASSERT_TRUE(probe::RunUiUntil([&] { return Box3Is(real); }, 30000));
    ASSERT_TRUE(probe::RunUiUntil([] { return Caption() == "解析完成"; }));
    // The done caption must go back to the default within six seconds.
    EXPECT_TRUE(probe::RunUiUntil([] { return Caption() == "解析地址"; }, 6000));
}

// The press returns while the service holds the share page: the window's
// thread never waits on the network, and shows the result once it comes.
TEST_F(CommandsWindowTest, ThePressReturnsWhileTheServiceHoldsItsReply) {
    // Held turns true once the server holds the page; Release returning false is read as the press
    // having waited for the page.
    testing::HeldReply page(std::chrono::seconds(20));
    testing::RecordingServer server([&](const std::string&) {
        return page.Hold(testing::HttpReply("HTTP/1.1 404 Not Found", {}, "held"));
    });
    SetControlText(Control::ShareAddressBox, server.Address("/s/1LnvxHeld"));
    // Cleared, so the in-progress text checked below can only come from this press.
    SetControlText(Control::RealAddressBox, "");
    ResolveCommand();
    // ResolveCommand has already returned here; the UI loop turns until the server holds the
    // request.
    ASSERT_TRUE(probe::RunUiUntil([&] { return page.Held(); }, 20000));
    EXPECT_TRUE(Box3Is("解析中，请稍后..."));
    EXPECT_TRUE(page.Release()) << "the press returned only once the page had come";
    // After the release, the 404 answer replaces the in-progress text, whatever text it gives.
    EXPECT_TRUE(probe::RunUiUntil([] { return !Box3Is("解析中，请稍后..."); }, 30000));
    EXPECT_EQ(Caption(), "解析地址");
}

// A run on a worker resolves the address the box held at the press, however
// soon the user types over it.
TEST_F(CommandsWindowTest, ResolvesTheAddressOfThePress) {
    SetControlText(Control::ShareAddressBox, standin["share"]);
    ResolveCommand();
    // Typed over straight after the press; the box must still end with the first share's real
    // address.
    SetControlText(Control::ShareAddressBox, standin["share_missing"]);
    const Text real = standin["real"];
    EXPECT_TRUE(probe::RunUiUntil([&] { return Box3Is(real); }, 60000))
        << "the box reads " << ControlText(Control::RealAddressBox);
    ASSERT_TRUE(probe::RunUiUntil([] { return Caption() == "解析地址"; }, 10000));
}

TEST_F(CommandsWindowTest, CopyTakesWhateverTheBoxHolds) {
    // Copy takes the box verbatim, a failure text and an empty box included.
    for (const Text& text : {Text("解析失败"), Text(""), standin["real"]}) {
        SetControlText(Control::RealAddressBox, text);
        CopyCommand();
        EXPECT_EQ(probe::ReadClipboard(), text);
    }
}

TEST_F(CommandsWindowTest, StartUpFetchesBothPagesAndAnnouncesOnlyOnAOne) {
    const struct {
        const char* status;
        bool announced;
    } cases[] = {{"-0--1-", true}, {"-0-1-", false}, {"-0--1 -", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A new server for each case answers the status path with the case's status and every
        // other path with the announcement text.
        testing::RecordingServer home([&](const std::string& request) {
            const bool status = testing::RequestTarget(request) == "/baiduyun/reg.html";
            return testing::HttpReply("HTTP/1.1 200 OK", {"Content-Type: text/html"},
                                      status ? c.status : "系统公告：测试");
        });
        testing::SetVariable("LUNVEXA_HOME_HOST", "http://" + home.HostPort());
        SetControlText(Control::RealAddressBox, "");
        // Startup runs on a thread of its own, as the created event starts it.
        StartThread(StartupInitialisation);

        bool boxSeen = false;
        // The predicate runs again and again on the UI thread. The box is looked for only until
        // first seen; it is then checked and its one button pressed, so that startup can go on.
        ASSERT_TRUE(probe::RunUiUntil([&] {
            WindowHandle box = boxSeen ? nullptr : probe::FindBox("提示");
            if (box) {
                boxSeen = true;
                EXPECT_EQ(probe::BoxOwner(box), MainWindowHandle());
                EXPECT_EQ(probe::BoxButtonCount(box), 1);
#ifdef _WIN32
                const auto texts = BoxTexts(box);
                EXPECT_NE(std::find(texts.begin(), texts.end(), Text("系统公告：测试")),
                          texts.end());
#endif
                // While the announcement is up, the box shows the start-up text and all three
                // buttons are disabled.
                EXPECT_TRUE(Box3Is("初始化，请稍后..."));
                for (Control b :
                     {Control::UpdateButton, Control::ResolveButton, Control::CopyButton})
                    EXPECT_FALSE(Enabled(b));
                probe::PressBoxButton(box, 0);
            }
            return Box3Is("初始化成功！") && Enabled(Control::UpdateButton);  // the last step
        }));
        EXPECT_EQ(boxSeen, c.announced);
        for (Control b : {Control::ResolveButton, Control::CopyButton}) EXPECT_TRUE(Enabled(b));

        const auto requests = home.Requests();
        // Exactly two requests, the status page first: the message page is fetched even when no
        // announcement is shown.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(testing::RequestTarget(requests[0]), "/baiduyun/reg.html");
        EXPECT_EQ(testing::RequestTarget(requests[1]), "/baiduyun/mes.html");
    }
}

}  // namespace
}  // namespace lunvexa
