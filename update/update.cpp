#include "update/update.h"

#include <atomic>
#include <memory>

#include "app/controls.h"
#include "foundation/diagnostic_log.h"
#include "foundation/owned_message_box.h"
#include "foundation/services.h"
#include "resolve/share_resolution.h"
#include "transfer/output_file.h"
#include "update/download_check.h"
#include "update/progress.h"
#include "update/replace_restart.h"
#include "update/update_file.h"
#include "update/update_key.h"
#include "update/update_script.h"

namespace lunvexa {
namespace {

struct UpdateGlobals {
    TaskParam updateTaskParam;
    Download downloader;
};

// Touched on the UI thread only.
std::unique_ptr<UpdateGlobals> globals;

// Written by the engine's thread, read by the timer.
std::atomic<double> updateTotalSize{0.0};
static_assert(std::atomic<double>::is_always_lock_free);

// While our download runs, a second Update must leave its file alone: on
// Linux the engine's open file does not keep it from being unlinked. The
// stage is set before the address is resolved, since a press during the
// resolution runs inside the first one's wait. UI thread only.
enum class UpdateStage { Idle, Starting, Running };
UpdateStage stage = UpdateStage::Idle;

// Set on the engine's thread by the task's last event, which goes on to end
// the program and waits on that thread for the end carried out on the UI thread.
std::atomic<bool> downloadFinished{false};

// Taken on the UI thread before the download starts, read by the engine's
// thread; kept until the process ends, since a callback may outlive the
// clean-up's wait for it.
std::unique_ptr<UpdateFile> updateFile;

Text UpdateFilePath() { return InFolder(CurrentDirectory(), "UP.tmp", kPathSeparator); }

[[noreturn]] void ReportUpdateFailure() {
    ShowMessageBox(
        ConcatText("文件更新失败！", "\r\n", "请联系作者 报错", "\r\n", "错误代码：0852"),
        kErrorBox, Text("链接失效"));
    EndProgram(0);
}

// Only a whole download of a program for this platform that the maker
// signed, in the file the script will look for, may replace the running
// program, and then as the very bytes signed. Empty when it may; else why not.
Text PrepareReplacement(std::int32_t reportedSize, Task* task) {
    const Text path = UpdateFilePath();
    if (!updateFile || TaskSavePath(task) != Utf8PathFromSystem(path))
        return "the download was not written into UP.tmp";
    const std::optional<UpdateFile::Contents> written =
        updateFile->Written(path, TakeTaskFile(task));
    if (!written) return "UP.tmp is no longer the file downloaded";
    const UpdateVerdict verdict =
        JudgeDownload({reportedSize, GetDoneLength(globals->downloader), updateTotalSize.load(),
                       written->size, written->read},
                      BuildUpdateKey());
    if (!verdict.programSize) return verdict.refusal;
    if (!updateFile->CutTo(path, *verdict.programSize))
        return "the signature cannot be removed from UP.tmp";
    return {};
}

}  // namespace

void PrepareGlobals() {
    globals = std::make_unique<UpdateGlobals>();
    TaskParam& p = globals->updateTaskParam;
    p.connections = 1;
    p.speedLimit = 0;
    p.connectTimeout = 20000;
    p.sendTimeout = 20000;
    p.receiveTimeout = 20000;
    p.stopWait = 1000;
    p.receiveBlock = 20480;
    ProgramWindowList().clear();
}

void ReleaseGlobals() {
    // A finished task has nothing left to stop, and destroying the engine
    // would wait for the callback that is ending the program: the program
    // would outlive the replace script it has just started. The process ends
    // right after and takes the engine with it.
    if (globals && !downloadFinished.load()) {
        globals->updateTaskParam = TaskParam{};
        DestroyDownload(globals->downloader);
        globals.reset();
    }
    VisibleWindowList().swap(ProgramWindowList());
}

void StartUpdate() {
    if (!globals) return;
    const Text shareAddress = ControlText(Control::ShareAddressBox);
    const Text updateFilePath = UpdateFilePath();
    const bool firstUpdate = stage == UpdateStage::Idle;
    if (firstUpdate) {
        stage = UpdateStage::Starting;
        updateFile.reset();
        // Another copy of the program downloads into it.
        if (UpdateFile::Take(updateFilePath, updateFile) != UpdateFile::Taken::Ours)
            ReportUpdateFailure();
    }
    SetTimerPeriod(Control::UpdateTimer, 100);

    TaskParam& p = globals->updateTaskParam;
    // The update is one program: a share of several files or a folder names
    // none, and is refused as a failed update is.
    const ShareResolution resolution = ResolveShare(shareAddress);
    const bool several = resolution.files.size() > 1 || resolution.step == ResolveStep::TooLarge ||
                         resolution.step == ResolveStep::TooDeep;
    if (several && firstUpdate && stage == UpdateStage::Starting) {
        stage = UpdateStage::Idle;
        updateFile->Remove(updateFilePath);
        updateFile.reset();
        ReportUpdateFailure();
    }
    p.address = resolution.Succeeded() && !several ? resolution.files.front().address : Text{};
    p.stopWait = 1000;
    p.connections = 5;
    p.savePath = Utf8PathFromSystem(UpdateFilePath());
    p.connectTimeout = 5000;
    p.sendTimeout = 5000;
    p.receiveTimeout = 10000;
    p.receiveBlock = 10240;
    p.handOverFile = true;
    p.eventCallback = OnUpdateEvent;
    // Refused while a download runs, which goes on. A press made during this
    // one's resolution may have started it meanwhile.
    if (AddTask(globals->downloader, p)) {
        stage = UpdateStage::Running;
    } else if (firstUpdate && stage == UpdateStage::Starting) {
        stage = UpdateStage::Idle;
        updateFile->Remove(updateFilePath);
        updateFile.reset();
    }
}

std::int32_t OnUpdateEvent(DownloadEvent event, Connection*, std::int32_t value, std::int32_t,
                           Task* task) {
    switch (event) {
        case DownloadEvent::SizeKnown:
            updateTotalSize.store(static_cast<double>(value));
            break;
        case DownloadEvent::TaskFinished: {
            // A download stopped by the end of the program is no failure to report.
            if (ProgramEnding()) break;
            downloadFinished = true;
            const Text refusal = PrepareReplacement(value, task);
            if (refusal.empty()) ReplaceAndRestart();
            AppendLogLine({"update", "refused", refusal});
            ReportUpdateFailure();
        }
        case DownloadEvent::ConnectionFailed:
            if (ProgramEnding()) break;
            ReportUpdateFailure();
        case DownloadEvent::SameNameFile:
            // The file in the way is the one taken for this download; any
            // other is kept, and the engine picks another name.
            return updateFile && updateFile->WriteInto(UpdateFilePath()) ? 2 : 0;
        default:
            break;
    }
    return 0;
}

void ShowUpdateProgress() {
    if (!globals) return;
    SetProgressPosition(
        Control::UpdateProgressBar,
        ProgressFromCounts(GetDoneLength(globals->downloader), updateTotalSize.load()));
    SetControlText(Control::UpdateStatusText,
                   ProgressLabel(ProgressPosition(Control::UpdateProgressBar),
                                 ProgressMaximum(Control::UpdateProgressBar)));
}

}  // namespace lunvexa
