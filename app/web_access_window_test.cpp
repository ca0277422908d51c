// The web access beside the real window: the timed wait leaves the window's
// events to its own loop, and a refused access method raises the owned box.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/controls.h"
#include "app/main_window.h"
#include "foundation/services.h"
#include "net/web_access.h"
#include "testing/http_test_support.h"
#include "testing/window_probe.h"
#include "toolkit/services.h"

namespace lunvexa {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::RecordingServer;

class WebAccessWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUiThread();
        WindowEvents events;
        events.timerTick = [this] { ++ticks; };
        window = std::make_unique<MainWindow>(std::move(events));
        ASSERT_TRUE(window->Open());
    }
    void TearDown() override { window.reset(); }

    std::unique_ptr<MainWindow> window;
    std::atomic<int> ticks{0};
};

// The timed wait dispatches none of its thread's window events: a click
// there would start a second command inside the first. The window's own
// thread hands such waits to workers.
TEST_F(WebAccessWindowTest, TimedWaitDispatchesNoWindowEvents) {
    RecordingServer silent(nullptr, true);
    SetTimerPeriod(Control::UpdateTimer, 20);
    const Bytes result =
        WebAccessTimed({.address = silent.Address("/never")}, {.timeLimit = 1s}).body;
    EXPECT_EQ(result,
              "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设"
              "置长一些。");
    EXPECT_EQ(ticks.load(), 0) << "timer events during the wait";
    EXPECT_TRUE(probe::RunUiUntil([&] { return ticks.load() > 0; })) << "the timer runs";
    SetTimerPeriod(Control::UpdateTimer, 0);
}

TEST_F(WebAccessWindowTest, RefusedAccessMethodShowsTheOwnedBoxAndSendsNothing) {
    RecordingServer server(
        [](const std::string&) { return HttpReply("HTTP/1.1 200 OK", {}, "ok"); });
    struct Outcome {
        std::atomic<bool> done{false};
        Bytes result = "unset";
        Text url;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->url = "  " + server.Address("/x") + " ";
    StartThread([outcome] {
        // A verb no caller of the program can name.
        const WebReply reply =
            WebAccessSync({.address = outcome->url, .verb = static_cast<HttpVerb>(2)});
        outcome->result = reply.body;
        outcome->url = reply.address;
        outcome->done = true;
    });
    WindowHandle owner = nullptr;
    bool pressed = false;
    probe::RunUiUntil([&] {
        if (!pressed) {
            if (WindowHandle box = probe::FindBox("友情提醒")) {
                owner = probe::BoxOwner(box);
                probe::PressBoxButton(box, 0);
                pressed = true;
            }
        }
        return outcome->done.load();
    });
    ASSERT_TRUE(outcome->done.load());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(owner, window->Handle());
    EXPECT_EQ(outcome->result, "");
    EXPECT_EQ(outcome->url, server.Address("/x"));
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace lunvexa
