// The real window in this process: geometry and settings, control access from
// worker threads, the timer, message boxes and the clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/control_layout.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "foundation/owned_message_box.h"
#include "foundation/services.h"
#include "testing/window_probe.h"
#include "toolkit/services.h"

#ifdef _WIN32
#include <windows.h>

#include "toolkit/unique_ui_handle.h"
#endif

namespace lunvexa {
namespace {

using probe::Rect;

// Marks a box answer not yet returned; the answers these tests expect run from 0 to 6.
constexpr int kPending = -100;

#ifdef _WIN32
// The named box styles are the system's own flags, handed on unchanged.
static_assert(kOkBox == MB_OK && kOkCancelBox == MB_OKCANCEL &&
              kAbortRetryIgnoreBox == MB_ABORTRETRYIGNORE && kYesNoCancelBox == MB_YESNOCANCEL &&
              kYesNoBox == MB_YESNO && kRetryCancelBox == MB_RETRYCANCEL &&
              kErrorIcon == MB_ICONERROR && kInformationIcon == MB_ICONINFORMATION);
#endif

// One window serves the whole suite: closing a window costs seconds under
// Wine without a window manager. The first two tests read it as it opened.
class WindowTest : public ::testing::Test {
  protected:
    // Opens the one window for the whole suite, with callbacks that only count, for the tests to
    // read. Pump lets the opening events settle before the first test.
    static void SetUpTestSuite() {
        SetUiThread();
        WindowEvents events;
        events.created = [] { ++created; };
        events.timerTick = [] { ++ticks; };
        window = new MainWindow(std::move(events));
        opened = window->Open();
        Pump(50);
    }
    // Deleting the window closes it; resetting the pointer leaves no dangling value behind.
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }
    // Each test stops at once when the suite's window did not open.
    void SetUp() override { ASSERT_TRUE(opened); }

    // Dispatches events for at least ms milliseconds. The unsigned difference of UptimeMs stays
    // right even across a wraparound of the counter.
    static void Pump(int ms) {
        const std::uint32_t start = UptimeMs();
        while (UptimeMs() - start < static_cast<std::uint32_t>(ms)) {
            ProcessEvents();
            SleepMs(2);
        }
    }

    // Runs the routine on a worker thread; the UI thread keeps processing
    // events meanwhile, as it does while a handler waits.
    static void OnWorker(std::function<void()> routine) {
        // The flag is shared so that it outlives this frame if the wait gives up before the worker
        // ends.
        auto done = std::make_shared<std::atomic<bool>>(false);
        StartThread([routine, done] {
            routine();
            *done = true;
        });
        // An ASSERT failure here returns from OnWorker only; the calling test records the failure
        // and carries on.
        ASSERT_TRUE(probe::RunUiUntil([&] { return done->load(); }));
    }

    // Shows a box from a worker with show(), presses button `press` of the box
    // captioned `caption` and reports what the box looked like.
    struct BoxSeen {
        int result = kPending;
        int buttons = -1;
        WindowHandle owner = nullptr;
    };
    // The worker stores show()'s answer. Each UI pass looks for the captioned box, and once it is
    // found inspects and presses it a single time, then keeps dispatching until the answer
    // arrives. A box that never appears leaves result at kPending and buttons at -1.
    static BoxSeen AnswerBox(const Text& caption, int press, std::function<int()> show,
                             const std::function<void(WindowHandle)>& look = {}) {
        // Shared, as in OnWorker, so a late answer has somewhere to go after this call returns.
        auto result = std::make_shared<std::atomic<int>>(kPending);
        StartThread([show, result] { *result = show(); });
        BoxSeen seen;
        bool pressed = false;
        probe::RunUiUntil([&] {
            if (!pressed) {
                // FindBox gives null until the worker has shown the box, so the press waits for
                // it.
                if (WindowHandle box = probe::FindBox(caption)) {
                    seen.buttons = probe::BoxButtonCount(box);
                    seen.owner = probe::BoxOwner(box);
                    // look runs before the press, while the box is still on screen.
                    if (look) look(box);
                    probe::PressBoxButton(box, press);
                    pressed = true;
                }
            }
            return result->load() != kPending;
        });
        seen.result = result->load();
        return seen;
    }

    // Static members outlive each test, so every test sees the one window opened in
    // SetUpTestSuite.
    static inline MainWindow* window = nullptr;
    static inline bool opened = false;
    // Bumped by the window's callbacks and read by the tests.
    static inline std::atomic<int> created{0};
    static inline std::atomic<int> ticks{0};
};

TEST_F(WindowTest, OpensCentredWithAFixedSizeAndRaisesCreatedOnce) {
    const probe::WindowFacts w = probe::ProbeWindow(window->Handle());
    EXPECT_EQ(w.caption, "Lunvexa");
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.maximizable);
    EXPECT_TRUE(w.minimizable);
    // Centred means equal margins on both sides. On a 1024 x 768 screen, left = (1024 - 392) / 2 =
    // 316 and top = (768 - 309) / 2 = 229, because integer division drops the half.
    const int left = (w.screenWidth - 392) / 2, top = (w.screenHeight - 309) / 2;
#ifdef _WIN32
    // On Win32 the frame, borders included, is 392 x 309 at the centred position.
    EXPECT_EQ(w.frame, (Rect{left, top, 392, 309}));
#else
    // The client area is what the Windows build's frame leaves of 392 x 309.
    EXPECT_EQ(w.client, (Rect{left + 3, top + 26, 386, 280}));
#endif
    // The created event fired once, although Pump dispatched events after Open.
    EXPECT_EQ(created.load(), 1);
    // While this window is open, the global handle lookup names it.
    EXPECT_EQ(MainWindowHandle(), window->Handle());
}

TEST_F(WindowTest, EveryControlHasItsGeometryTextAndSettings) {
    // One row per control: its client rectangle, its text as opened, and the style flags the probe
    // reports.
    struct Row {
        Control control;
        Rect rect;
        Text text;
        bool multiline, wraps, scrollBar, tabStop, sunken;
    };
    const Row rows[] = {
        {Control::RealAddressBox, {12, 80, 360, 192}, "", true, true, false, true, true},
        {Control::RealAddressLabel,
         {12, 48, 80, 24},
         "真实下载地址",
         false,
         false,
         false,
         false,
         false},
        {Control::CopyButton, {188, 48, 80, 24}, "复制", false, false, false, true, false},
        {Control::ResolveButton, {289, 48, 80, 24}, "解析地址", false, false, false, true, false},
        {Control::UpdateNoteBox, {24, 624, 368, 168}, kUpdateNote, true, true, true, true, true},
        {Control::UpdateStatusText, {96, 592, 160, 16}, "", false, false, false, false, false},
        {Control::UpdateStatusLabel,
         {32, 590, 56, 24},
         "更新状态",
         false,
         false,
         false,
         false,
         false},
        {Control::UpdateProgressBar, {96, 592, 160, 16}, "", false, false, false, false, false},
        {Control::ShareAddressLabel,
         {12, 16, 72, 24},
         "百度网盘地址",
         false,
         false,
         false,
         false,
         false},
        {Control::ShareAddressBox, {89, 16, 283, 20}, "", false, false, false, true, true},
        {Control::UpdateButton, {288, 584, 80, 32}, "更新", false, false, false, true, false},
    };
    for (const Row& row : rows) {
        // Tags each failure with the control's index, since the rows carry no names.
        SCOPED_TRACE(ControlIndex(row.control));
        const probe::ControlFacts c = probe::ProbeControl(row.control);
        ASSERT_TRUE(c.exists);
        EXPECT_EQ(c.rect, row.rect);
        EXPECT_EQ(c.text, row.text);
        // Every control starts visible and enabled, including the update group that lies out of
        // sight.
        EXPECT_TRUE(c.visible);
        EXPECT_TRUE(c.enabled);
        EXPECT_EQ(c.multiline, row.multiline);
        EXPECT_EQ(c.wraps, row.wraps);
        EXPECT_EQ(c.verticalScrollBar, row.scrollBar);
        EXPECT_EQ(c.tabStop, row.tabStop);
        EXPECT_EQ(c.sunken, row.sunken);
        // UpdateStatusText alone draws no background, so the progress bar sharing its rectangle
        // {96, 592, 160, 16} shows through it.
        EXPECT_EQ(c.ownBackground, row.control != Control::UpdateStatusText);
    }
    EXPECT_FALSE(probe::ProbeControl(Control::UpdateTimer).exists);  // no window of its own

    // The two address boxes draw black on white; the note box draws red on the face colour.
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    for (Control box : {Control::ShareAddressBox, Control::RealAddressBox}) {
        EXPECT_EQ(probe::ProbeControl(box).textColor, black);
        EXPECT_EQ(probe::ProbeControl(box).backColor, white);
    }
    EXPECT_EQ(probe::ProbeControl(Control::UpdateNoteBox).textColor, (Rgb{255, 0, 0}));
    EXPECT_EQ(probe::ProbeControl(Control::UpdateNoteBox).backColor, probe::FaceColour());

    // The update group lies below the visible client area.
    const int clientHeight = probe::ProbeWindow(window->Handle()).client.height;
    // A top at or below the client height means none of the control is shown.
    for (Control c : {Control::UpdateNoteBox, Control::UpdateStatusText, Control::UpdateStatusLabel,
                      Control::UpdateProgressBar, Control::UpdateButton})
        EXPECT_GE(probe::ProbeControl(c).rect.top, clientHeight);
}

TEST_F(WindowTest, ProgressPositionIsClampedStoredAndShownWithinTheRange) {
    // The window as opened: position 0 and maximum 100.
    EXPECT_EQ(ProgressPosition(Control::UpdateProgressBar), 0);
    EXPECT_EQ(ProgressMaximum(Control::UpdateProgressBar), 100);
    const struct {
        int written, stored, shown;
    } rows[] = {{40, 40, 40},        {100, 100, 100},       {150, 150, 100}, {32767, 32767, 100},
                {32768, 32767, 100}, {1000000, 32767, 100}, {-5, 0, 0},      {0, 0, 0}};
    // Rows run in order, each write replacing the last one; the final row returns the bar to 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        SetProgressPosition(Control::UpdateProgressBar, row.written);
        EXPECT_EQ(ProgressPosition(Control::UpdateProgressBar), row.stored);
        EXPECT_EQ(probe::ShownProgress(Control::UpdateProgressBar), row.shown);
    }
}

// The suite's window starts with the timer stopped, so no tick arrives during the first pump.
TEST_F(WindowTest, TimerTicksOnlyWhileAPositivePeriodIsSet) {
    Pump(150);
    EXPECT_EQ(ticks.load(), 0);

    SetTimerPeriod(Control::UpdateTimer, 20);
    // Asks for at least three ticks at a 20 ms period, allowing up to 3 s for a loaded machine.
    EXPECT_TRUE(probe::RunUiUntil([&] { return ticks.load() >= 3; }, 3000));

    SetTimerPeriod(Control::UpdateTimer, 0);
    // The short pump lets a tick queued before the stop arrive before the count is taken.
    Pump(40);
    const int stopped = ticks.load();
    // No tick over 150 ms, more than seven periods of 20 ms, shows the timer is really stopped.
    Pump(150);
    EXPECT_EQ(ticks.load(), stopped);

    SetTimerPeriod(Control::UpdateTimer, -5);  // stored as 0: still stopped
    Pump(100);
    EXPECT_EQ(ticks.load(), stopped);

    // A positive period after the negative one starts the timer again.
    SetTimerPeriod(Control::UpdateTimer, 20);
    EXPECT_TRUE(probe::RunUiUntil([&] { return ticks.load() > stopped; }, 3000));
    // Stopped again so that later tests see no ticks.
    SetTimerPeriod(Control::UpdateTimer, 0);
}

// Every write and read runs on a worker, and each read must see the value just written, with no
// wait for the UI thread to catch up.
TEST_F(WindowTest, WritesFromAWorkerAreReadBackAtOnce) {
    struct Seen {
        Text result, lines, address;
        int position = -1, maximum = -1;
    } seen;
    OnWorker([&] {
        SetControlText(Control::RealAddressBox, "解析中，请稍后...");
        // Two writes in a row: the read must return the second.
        SetControlText(Control::RealAddressBox, "解析失败");
        seen.result = ControlText(Control::RealAddressBox);
        // CR LF line breaks must come back unchanged.
        SetControlText(Control::RealAddressBox, "第一行\r\n第二行\r\n");
        seen.lines = ControlText(Control::RealAddressBox);
        SetControlText(Control::ShareAddressBox, "http://pan.baidu.com/s/1abc");
        seen.address = ControlText(Control::ShareAddressBox);
        SetControlText(Control::UpdateStatusText, "42%");
        SetButtonCaption(Control::ResolveButton, "解析完成");
        // All three buttons end disabled; only ResolveButton is enabled again below.
        for (Control b : {Control::UpdateButton, Control::ResolveButton, Control::CopyButton})
            SetControlDisabled(b, true);
        SetProgressPosition(Control::UpdateProgressBar, 42);
        seen.position = ProgressPosition(Control::UpdateProgressBar);
        seen.maximum = ProgressMaximum(Control::UpdateProgressBar);
    });
    EXPECT_EQ(seen.result, "解析失败");
    EXPECT_EQ(seen.lines, "第一行\r\n第二行\r\n");
    EXPECT_EQ(seen.address, "http://pan.baidu.com/s/1abc");
    EXPECT_EQ(seen.position, 42);
    EXPECT_EQ(seen.maximum, 100);

    // The controls themselves show what the worker wrote.
    EXPECT_EQ(probe::ProbeControl(Control::RealAddressBox).text, "第一行\r\n第二行\r\n");
    EXPECT_EQ(probe::ProbeControl(Control::UpdateStatusText).text, "42%");
    EXPECT_EQ(probe::ProbeControl(Control::ResolveButton).text, "解析完成");
    for (Control b : {Control::UpdateButton, Control::ResolveButton, Control::CopyButton})
        EXPECT_FALSE(probe::ProbeControl(b).enabled);
    // The bar itself shows 42 of 100.
    EXPECT_EQ(probe::ShownProgress(Control::UpdateProgressBar), 42);

    // Enabling from a worker is seen at once too. UpdateButton and CopyButton stay disabled for
    // the tests that follow.
    OnWorker([] { SetControlDisabled(Control::ResolveButton, false); });
    EXPECT_TRUE(probe::ProbeControl(Control::ResolveButton).enabled);
}

TEST_F(WindowTest, LongLinesWrapInTheMultiLineBoxes) {
    // Builds a line of times pieces; twelve pieces of ten characters give a 120-character line.
    const auto repeated = [](const Text& piece, int times) {
        Text text;
        for (int i = 0; i < times; ++i) text = ConcatText(text, piece);
        return text;
    };
    // Three kinds of long line: Chinese without spaces, one 400-character word, and a URL run with
    // spaces. Each must wrap to more than two shown lines in the 360-pixel-wide box.
    const Text lines[] = {
        repeated("解析中文地址没有空格", 12),
        repeated("x", 400),
        repeated("http://d.pcs.baidu.com/file ", 12),
    };
    for (const Text& line : lines) {
        SCOPED_TRACE(line);
        OnWorker([&] { SetControlText(Control::RealAddressBox, line); });
        EXPECT_GT(probe::ProbeControl(Control::RealAddressBox).shownLines, 2);
        EXPECT_EQ(ControlText(Control::RealAddressBox), line);  // wrapping adds no line breaks
    }
    // Two short lines separated by CR LF show as exactly two lines.
    OnWorker([] { SetControlText(Control::RealAddressBox, "短\r\n行"); });
    EXPECT_EQ(probe::ProbeControl(Control::RealAddressBox).shownLines, 2);
    // The update note also wraps over more than one line in its own box.
    EXPECT_GT(probe::ProbeControl(Control::UpdateNoteBox).shownLines, 1);
}

// Long texts wrap, also where they have no spaces, and on the toolkit's box
// Ctrl+C copies what the box says, as the system's box does on Windows.
TEST_F(WindowTest, MessageBoxWrapsItsTextAndCopiesIt) {
    Text longLine;
    // Thirty repeats of an 11-character sentence without spaces give 330 characters that the box
    // must break by itself.
    for (int i = 0; i < 30; ++i) longLine = ConcatText(longLine, "系统公告没有空格的长句");
    // The second text carries its own CR LF breaks.
    const Text texts[] = {longLine, "文件更新失败！\r\n请联系作者 报错\r\n错误代码：0852"};
    for (const Text& text : texts) {
        SCOPED_TRACE(text);
        Rect box;
        Text copied;
        // Button 0 closes the box. Before the press, look measures the frame and, off Windows,
        // copies the box's text.
        AnswerBox(
            "提示", 0, [&] { return ShowMessageBox(text, kErrorBox, Text("提示")); },
            [&](WindowHandle shown) {
                box = probe::ProbeWindow(shown).frame;
#ifndef _WIN32
                copied = probe::CopyFromBox(shown);
#endif
            });
        const probe::WindowFacts screen = probe::ProbeWindow(window->Handle());
        EXPECT_GT(box.width, 0);
        // No wider than three quarters of the screen: on a 1024-pixel screen that is 768 pixels.
        EXPECT_LE(box.width, screen.screenWidth * 3 / 4);
#ifndef _WIN32
        // The copy holds the caption, the text and the OK button's caption.
        for (const Text& part : {Text("提示"), text, Text("确定")})
            EXPECT_NE(FindText(copied, part), -1) << copied;
#endif
    }
}

// A 200 KiB announcement: short lines and long ones without a space.
TEST_F(WindowTest, AHugeMessageBoxStaysOnTheScreen) {
    Text huge;
    // Lines are added until the text passes 200 KiB. Every tenth line also carries 40 spaceless
    // seven-character sentences, which is 280 more characters.
    for (int n = 1; huge.size() < 200 * 1024; ++n) {
        Text line = ConcatText("第", NumberToText(n), "行：很长的公告。\r\n");
        if (n % 10 == 0)
            for (int i = 0; i < 40; ++i) line = ConcatText(line, "没有空格的长句");
        huge += line;
    }
    Rect box;
    const BoxSeen seen = AnswerBox(
        "长公告", 0, [&] { return ShowMessageBox(huge, kOkBox, Text("长公告"), window->Handle()); },
        [&](WindowHandle shown) { box = probe::ProbeWindow(shown).frame; });
    // The single OK button answers 0.
    EXPECT_EQ(seen.result, 0);
    const probe::WindowFacts screen = probe::ProbeWindow(window->Handle());
    EXPECT_GT(box.width, 0);
    // The whole frame stays on the screen, however much text the box holds.
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.left + box.width, screen.screenWidth);
    EXPECT_LE(box.top + box.height, screen.screenHeight);
}

#ifndef _WIN32
// Off Windows, a request the display refuses is reported on stderr, and worker writes still reach
// the controls afterwards.
TEST_F(WindowTest, ARefusedDisplayRequestIsReportedAndTheProgramGoesOn) {
    ::testing::internal::CaptureStderr();
    probe::MakeRefusedRequest();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    OnWorker([] { SetControlText(Control::RealAddressBox, "仍在运行"); });
    EXPECT_EQ(probe::ProbeControl(Control::RealAddressBox).text, "仍在运行");
}
#endif

TEST_F(WindowTest, MessageBoxButtonsAndAnswersFollowTheStyle) {
    const struct {
        // Each row presses one button by position. The answers run OK 0, Cancel 1, Abort 2, Retry
        // 3, Ignore 4, Yes 5 and No 6.
        int style, buttons, press, answer;
    } rows[] = {
        {kOkBox, 1, 0, 0},
        {kOkCancelBox, 2, 1, 1},          // Cancel
        {kAbortRetryIgnoreBox, 3, 0, 2},  // Abort
        {kAbortRetryIgnoreBox, 3, 2, 4},  // Ignore
        {kYesNoCancelBox, 3, 0, 5},       // Yes
        {kYesNoBox, 2, 1, 6},             // No
        {kRetryCancelBox, 2, 0, 3},       // Retry
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        // No caption is passed, so the box is found by the caption that ShowMessageBox gives
        // without one.
        const BoxSeen seen = AnswerBox("信息：", row.press, [style = row.style] {
            return ShowMessageBox("下载失败，请稍后再试。", style);
        });
        EXPECT_EQ(seen.buttons, row.buttons);
        EXPECT_EQ(seen.result, row.answer);
        // No owner was passed, so the box has none.
        EXPECT_EQ(seen.owner, nullptr);
    }
}

TEST_F(WindowTest, MessageBoxWithAnOwnerAndCaptionBelongsToIt) {
    WindowHandle main = window->Handle();
    const BoxSeen seen =
        AnswerBox("提示", 0, [main] { return ShowMessageBox("公告", kOkBox, Text("提示"), main); });
    // The owner given to ShowMessageBox is the box's owner.
    EXPECT_EQ(seen.owner, main);
    EXPECT_EQ(seen.result, 0);
}

// From a worker, OwnedMessageBox picks the main window as owner by itself and shows a single
// button that answers 0.
TEST_F(WindowTest, OwnedMessageBoxFromAWorkerBelongsToTheMainWindow) {
    const BoxSeen seen =
        AnswerBox("友情提醒", 0, [] { return OwnedMessageBox("访问方式不被支持"); });
    EXPECT_EQ(seen.owner, window->Handle());
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.result, 0);
}

TEST_F(WindowTest, ManyWorkersAccessingAtOnceAllComplete) {
    // Six workers each run 50 rounds of write-read pairs on two controls at once. The test passes
    // only if every worker's calls return while the UI thread keeps dispatching, within 30 s.
    constexpr int kWorkers = 6, kRounds = 50;
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int w = 0; w < kWorkers; ++w)
        StartThread([w, finished] {
            for (int i = 0; i < kRounds; ++i) {
                // Each write carries its own number; for example, worker 2 in round 7 writes 2007.
                SetControlText(Control::RealAddressBox, NumberToText(w * 1000 + i));
                ControlText(Control::RealAddressBox);
                SetProgressPosition(Control::UpdateProgressBar, i);
                ProgressPosition(Control::UpdateProgressBar);
            }
            ++*finished;
        });
    // The UI thread waits as a handler does: events, then a short sleep.
    EXPECT_TRUE(probe::RunUiUntil([&] { return finished->load() == kWorkers; }, 30000));
}

TEST_F(WindowTest, BoxesFromTwoWorkersAtOnceAreBothAnswered) {
    // Two boxes are up at once, each found by its caption and answered separately. OK gives 0 and
    // Cancel gives 1, so each answer must reach its own worker.
    auto first = std::make_shared<std::atomic<int>>(kPending);
    auto second = std::make_shared<std::atomic<int>>(kPending);
    StartThread([first] { *first = ShowMessageBox("一", kOkCancelBox, Text("第一")); });
    StartThread([second] { *second = ShowMessageBox("二", kOkCancelBox, Text("第二")); });
    bool pressedFirst = false, pressedSecond = false;
    probe::RunUiUntil([&] {
        if (!pressedFirst)
            if (WindowHandle box = probe::FindBox("第一")) {
                probe::PressBoxButton(box, 0);  // OK
                pressedFirst = true;
            }
        if (!pressedSecond)
            if (WindowHandle box = probe::FindBox("第二")) {
                probe::PressBoxButton(box, 1);  // Cancel
                pressedSecond = true;
            }
        return first->load() != kPending && second->load() != kPending;
    });
    EXPECT_EQ(first->load(), 0);
    EXPECT_EQ(second->load(), 1);
}

TEST_F(WindowTest, VisibleWindowsListTheMainWindowOfThisProcess) {
    VisibleWindowList first, second;
    // ListVisibleWindows fills the list and returns its size, and a second call gives the same
    // count. ProgramWindowList stays empty, because listing visible windows does not fill it.
    const int count = ListVisibleWindows(first);
    EXPECT_EQ(count, static_cast<int>(first.size()));
    EXPECT_TRUE(ProgramWindowList().empty());
    EXPECT_EQ(ListVisibleWindows(second), count);

    int mine = 0;
    for (const WindowInfo& info : first) {
        if (info.window != window->Handle()) continue;
        ++mine;
        EXPECT_EQ(info.processId, CurrentProcessId());
        EXPECT_NE(info.threadId, 0u);
        EXPECT_EQ(info.title, "Lunvexa");
        EXPECT_FALSE(info.className.empty());
    }
    // Exactly one entry is this window.
    EXPECT_EQ(mine, 1);
    // Looking up this process finds the main window.
    EXPECT_EQ(FindProcessWindow(CurrentProcessId()), window->Handle());
    EXPECT_EQ(FindProcessWindow(0xFFFFFFF0u), nullptr);
}

TEST_F(WindowTest, ClipboardHoldsTheTextAsAnotherProgramReadsIt) {
    // ReadClipboard reads the text as another program would; spaces, Chinese and a query string
    // must come back whole.
    EXPECT_TRUE(SetClipboardText("http://d.pcs.baidu.com/file/中文 名?x=1"));
    EXPECT_EQ(probe::ReadClipboard(), "http://d.pcs.baidu.com/file/中文 名?x=1");

    bool placed = false;
    // A worker can place clipboard text too.
    OnWorker([&] { placed = SetClipboardText("来自工作线程"); });
    EXPECT_TRUE(placed);
    EXPECT_EQ(probe::ReadClipboard(), "来自工作线程");

    // An empty text is placed as well and reads back empty.
    EXPECT_TRUE(SetClipboardText(""));
    EXPECT_EQ(probe::ReadClipboard(), "");
}

#ifdef _WIN32
TEST_F(WindowTest, ClipboardHeldByAnotherWindowIsLeftAsItWas) {
    ASSERT_TRUE(SetClipboardText("before"));
    std::atomic<int> stage{0};  // 1 held, 2 release, 3 released
    StartThread([&] {
        {
            // A message-only window gives the worker a clipboard owner without showing anything.
            const UniqueWindow holder(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0,
                                                      HWND_MESSAGE, nullptr, nullptr, nullptr));
            const bool held = OpenClipboard(holder.get());
            // -1 makes the ASSERT below fail instead of leaving the worker waiting forever.
            stage = held ? 1 : -1;
            while (held && stage == 1) SleepMs(1);
            if (held) CloseClipboard();
        }
        stage = 3;
    });
    while (stage == 0) SleepMs(1);
    ASSERT_EQ(stage.load(), 1);
    // While another window holds the clipboard open, placing text fails and leaves the earlier
    // text in place.
    EXPECT_FALSE(SetClipboardText("after"));
    stage = 2;
    while (stage != 3) SleepMs(1);
    EXPECT_EQ(probe::ReadClipboard(), "before");
}
#endif

// StartThread runs its routine on a thread other than the UI thread. SleepMs waits at least the
// given time, and a negative time returns at once.
TEST(ServicesTest, ThreadsClockAndSleep) {
    SetUiThread();
    std::atomic<bool> ranElsewhere{false}, done{false};
    const auto self = std::this_thread::get_id();
    EXPECT_TRUE(StartThread([&] {
        ranElsewhere = std::this_thread::get_id() != self && !OnUiThread();
        done = true;
    }));
    while (!done) SleepMs(1);
    EXPECT_TRUE(ranElsewhere.load());

    SleepMs(-5);  // taken as 0
    const std::uint32_t before = UptimeMs();
    SleepMs(30);
    // The unsigned difference stays right across a wraparound of the counter.
    EXPECT_GE(UptimeMs() - before, 30u);
    // Nothing here has begun ending the program.
    EXPECT_FALSE(ProgramEnding());
}

#ifdef _WIN32
// The quit request comes after every other waiting message; ProcessEvents
// dispatches those and leaves it for the loop that waits for it.
TEST(ServicesTest, ProcessEventsLeavesTheQuitRequestQueued) {
    SetUiThread();
    // Static, so the captureless window procedure can reach it.
    static int dispatched = 0;
    WNDCLASSW windowClass{};
    // A captureless lambda converts to the window procedure pointer; it counts WM_APP and leaves
    // every other message to the default handling.
    windowClass.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_APP) ++dispatched;
        return DefWindowProcW(w, m, wp, lp);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuitOrderTest";
    RegisterClassW(&windowClass);
    // A message-only window receives posted messages without ever being shown.
    const UniqueWindow window(CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                            HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(window);
    PostMessageW(window.get(), WM_APP, 0, 0);
    PostQuitMessage(0);
    PostMessageW(window.get(), WM_APP, 0, 0);
    ProcessEvents();
    // Both WM_APP posts were dispatched, including the one posted after the quit request.
    EXPECT_EQ(dispatched, 2);
    MSG msg;
    // The quit request is still queued after ProcessEvents.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}
#endif

TEST(WindowlessTest, OwnedBoxHasNoOwnerWhileNoWindowIsShown) {
    SetUiThread();
    // No window of this program is open, so the lookup finds none.
    EXPECT_EQ(FindProcessWindow(CurrentProcessId()), nullptr);
    auto result = std::make_shared<std::atomic<int>>(kPending);
    StartThread([result] { *result = OwnedMessageBox("尚无窗口", kInformationBox, Text("无主")); });
    // owner starts non-null so that a null seen afterwards can only have come from the probe.
    WindowHandle owner = reinterpret_cast<WindowHandle>(1);
    bool pressed = false;
    probe::RunUiUntil([&] {
        if (!pressed) {
            if (WindowHandle box = probe::FindBox("无主")) {
                owner = probe::BoxOwner(box);
                probe::PressBoxButton(box, 0);
                pressed = true;
            }
        }
        return result->load() != kPending;
    });
    // With no window to own it, OwnedMessageBox shows a box without an owner, and its single
    // button answers 0.
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(result->load(), 0);
}

}  // namespace
}  // namespace lunvexa
