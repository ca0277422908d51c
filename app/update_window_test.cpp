// The Update command and its progress display on the real window in this
// process, where the update group below the visible area can be read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/update_command.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "testing/environment_variable.h"
#include "testing/held_reply.h"
#include "testing/recording_server.h"
#include "testing/scratch_folder.h"
#include "toolkit/services.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lunvexa {
namespace {

namespace fs = std::filesystem;

void Pump(int ms) {
    const std::uint32_t start = UptimeMs();
    while (UptimeMs() - start < static_cast<std::uint32_t>(ms)) {
        ProcessEvents();
        SleepMs(2);
    }
}

// Dispatches events until the condition holds; false when it did not within 20 s.
bool PumpUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        Pump(10);
    }
    return condition();
}

class UpdateWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Every service address refuses at once: the resolution yields nothing.
        for (const char* name : {"LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST", "LUNVEXA_HOME_HOST"})
            testing::SetVariable(name, "http://127.0.0.1:9");
        previous = fs::current_path();
        scratch = std::make_unique<testing::ScratchFolder>("lunvexa update window ");
        folder = scratch->Folder();
        fs::current_path(folder);
        SetUiThread();
        PrepareGlobals();
        WindowEvents events;
        events.updateClicked = StartUpdate;
        events.timerTick = ShowUpdateProgress;
        window = new MainWindow(std::move(events));
        opened = window->Open();
        Pump(50);
    }
    static void TearDownTestSuite() {
        SetTimerPeriod(Control::UpdateTimer, 0);
        ReleaseGlobals();
        delete window;
        fs::current_path(previous);
        scratch.reset();
    }
    void SetUp() override { ASSERT_TRUE(opened); }

    static Text Label() { return ControlText(Control::UpdateStatusText); }

    static inline MainWindow* window = nullptr;
    static inline bool opened = false;
    static inline std::unique_ptr<testing::ScratchFolder> scratch;
    static inline fs::path previous, folder;
};

TEST_F(UpdateWindowTest, UpdateOfAnAddressOfNothingKeepsShowingZeroPercent) {
    Pump(300);
    EXPECT_EQ(Label(), "") << "the timer is idle before the first Update";

    const Text leftOver = (folder / "UP.tmp").string();
    ASSERT_TRUE(WriteFileBytes(leftOver, "part of an older download"));
    SetControlText(Control::ShareAddressBox, "");
    StartUpdate();
    EXPECT_TRUE(PumpUntil([&] { return !FileExists(leftOver); }))
        << "a left-over UP.tmp is removed once nothing resolved";
    Pump(400);
    EXPECT_EQ(Label(), "正在更新0%");
    EXPECT_EQ(ProgressPosition(Control::UpdateProgressBar), 0);

    // A size without a running download still shows nothing done, tick after tick.
    OnUpdateEvent(DownloadEvent::SizeKnown, nullptr, 10000, 0, nullptr);
    SetControlText(Control::UpdateStatusText, "");
    Pump(400);
    EXPECT_EQ(Label(), "正在更新0%");

    // A second Update changes nothing of it.
    StartUpdate();
    SetControlText(Control::UpdateStatusText, "");
    Pump(400);
    EXPECT_EQ(Label(), "正在更新0%");
    EXPECT_EQ(ProgressPosition(Control::UpdateProgressBar), 0);
}

// The press hands the resolution to a worker: it returns while the service
// still holds the share page, and the window's timer goes on showing the
// progress meanwhile.
TEST_F(UpdateWindowTest, ThePressReturnsWhileTheServiceHoldsItsReply) {
    testing::HeldReply page(std::chrono::seconds(20));
    testing::RecordingServer server([&](const std::string&) {
        return page.Hold(testing::HttpReply("HTTP/1.1 404 Not Found", {}, "held"));
    });
    SetControlText(Control::ShareAddressBox, server.Address("/s/1LnvxHeld"));
    StartUpdate();
    ASSERT_TRUE(PumpUntil([&] { return page.Held(); })) << "the share page was asked for";
    SetControlText(Control::UpdateStatusText, "");
    Pump(400);
    EXPECT_EQ(Label(), "正在更新0%") << "the timer's progress while the page is held";
    EXPECT_TRUE(page.Release()) << "the press returned only once the page had come";
    Pump(400);
}

}  // namespace
}  // namespace lunvexa
