#include "app/update_command.h"

#include "app/controls.h"
#include "foundation/owned_message_box.h"
#include "foundation/services.h"
#include "update/progress.h"
#include "update/update.h"

namespace lunvexa {
namespace {

class ControlsSink final : public UpdateSink {
  public:
    void ProgressStarts() override { SetTimerPeriod(Control::UpdateTimer, 100); }

    // The label tells the position the bar took, which is the one shown.
    void ShowProgress(int position) override {
        SetProgressPosition(Control::UpdateProgressBar, position);
        SetControlText(Control::UpdateStatusText,
                       ProgressLabel(ProgressPosition(Control::UpdateProgressBar),
                                     ProgressMaximum(Control::UpdateProgressBar)));
    }

    [[noreturn]] void Failed() override {
        ShowMessageBox(
            ConcatText("文件更新失败！", "\r\n", "请联系作者 报错", "\r\n", "错误代码：0852"),
            kErrorBox, Text("链接失效"));
        EndProgram(0);
    }
};

// Made on the UI thread before the window and never destroyed: the engine's
// last callback may reach them after the end's wait for it.
ControlsSink* sink = nullptr;
SelfUpdate* update = nullptr;

}  // namespace

void PrepareGlobals() {
    if (!update) {
        sink = new ControlsSink;
        update = new SelfUpdate(*sink);
    }
    ProgramWindowList().clear();
}

void ReleaseGlobals() {
    if (update) update->Stop();
    VisibleWindowList().swap(ProgramWindowList());
}

void StartUpdate() {
    if (update) update->Start(ControlText(Control::ShareAddressBox));
}

void ShowUpdateProgress() {
    if (update) update->ShowProgress();
}

std::int32_t OnUpdateEvent(DownloadEvent event, Connection* source, std::int32_t value,
                           std::int32_t extra, Task* task) {
    return update ? update->OnEvent(event, source, value, extra, task) : 0;
}

}  // namespace lunvexa
