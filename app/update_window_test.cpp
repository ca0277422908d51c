// The Update command and its progress display on the real window in this
// process, where the update group below the visible area can be read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/update_command.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "testing/environment_variable.h"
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
    EXPECT_FALSE(FileExists(leftOver)) << "a left-over UP.tmp is removed";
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

}  // namespace
}  // namespace lunvexa
