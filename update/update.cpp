#include "update/update.h"

#include <cstdlib>

#include "foundation/diagnostic_log.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "foundation/ui_thread.h"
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

static_assert(std::atomic<double>::is_always_lock_free);

Text UpdateFilePath() { return InFolder(CurrentDirectory(), "UP.tmp", kPathSeparator); }

}  // namespace

SelfUpdate::SelfUpdate(UpdateSink& sink) : sink_(sink) {
    param_.connections = 1;
    param_.stopWait = 1000;
}

void SelfUpdate::Fail() {
    sink_.Failed();
    // A sink that returns from Failed breaks its promise; the update cannot go on.
    std::abort();
}

void SelfUpdate::Stop() {
    // A finished task has nothing left to stop, and destroying the engine
    // would wait for the callback that is ending the program: the program
    // would outlive the replace script it has just started. The process ends
    // right after and takes the engine with it.
    if (stopped_ || finished_.load()) return;
    stopped_ = true;
    param_ = TaskParam{};
    DestroyDownload(downloader_);
}

void SelfUpdate::Start(const Text& shareAddress) {
    if (stopped_) return;
    const bool firstUpdate = stage_ == Stage::Idle;
    if (firstUpdate) {
        stage_ = Stage::Starting;
        file_.reset();
        // Installed where this user cannot write, the program is the package
        // manager's to replace: nothing is written beside it.
        if (FolderRefusesWrites(CurrentDirectory())) {
            AppendLogLine({"update", "refused",
                           "this user cannot write the program's folder: the package manager "
                           "updates this program"});
            Fail();
        }
        // Another copy of the program downloads into it.
        if (UpdateFile::Take(UpdateFilePath(), file_) != UpdateFile::Taken::Ours) Fail();
    }
    sink_.ProgressStarts();

    // The resolution waits on the network on a worker; what it found comes
    // back to the UI thread, which alone touches the stage and the engine.
    const bool started = StartThread([this, shareAddress, firstUpdate] {
        const ShareResolution resolution = ResolveShare(shareAddress);
        RunOnUiThread([&] { Resolved(resolution, firstUpdate); });
    });
    if (!started) Resolved(ShareResolution{}, firstUpdate);
}

void SelfUpdate::Resolved(const ShareResolution& resolution, bool firstUpdate) {
    // The end of the program has stopped what this resolution was for.
    if (stopped_ || ProgramEnding()) return;
    const Text updateFilePath = UpdateFilePath();
    // The update is one program: a share of several files or a folder names
    // none, and is refused as a failed update is.
    const bool several = resolution.files.size() > 1 || resolution.step == ResolveStep::TooLarge ||
                         resolution.step == ResolveStep::TooDeep;
    if (several && firstUpdate && stage_ == Stage::Starting) {
        stage_ = Stage::Idle;
        file_->Remove(updateFilePath);
        file_.reset();
        Fail();
    }
    TaskParam& p = param_;
    p.address = resolution.Succeeded() && !several ? resolution.files.front().address : Text{};
    p.stopWait = 1000;
    p.connections = 5;
    p.savePath = Utf8PathFromSystem(UpdateFilePath());
    p.connectTimeout = 5000;
    p.sendTimeout = 5000;
    p.receiveTimeout = 10000;
    p.receiveBlock = 10240;
    p.handOverFile = true;
    // The storage hosts refuse their addresses to any other agent.
    p.userAgent = resolution.userAgent;
    p.eventCallback = [this](DownloadEvent event, Connection* source, std::int32_t value,
                             std::int32_t extra,
                             Task* task) { return OnEvent(event, source, value, extra, task); };
    // Refused while a download runs, which goes on. A press made during this
    // one's resolution may have started it meanwhile.
    if (AddTask(downloader_, p)) {
        stage_ = Stage::Running;
    } else if (firstUpdate && stage_ == Stage::Starting) {
        stage_ = Stage::Idle;
        file_->Remove(updateFilePath);
        file_.reset();
    }
}

// Only a whole download of a program for this platform that the maker
// signed, in the file the script will look for, may replace the running
// program, and then as the very bytes signed. Empty when it may; else why not.
Text SelfUpdate::PrepareReplacement(std::int32_t reportedSize, Task* task) {
    const Text path = UpdateFilePath();
    if (!file_ || TaskSavePath(task) != Utf8PathFromSystem(path))
        return "the download was not written into UP.tmp";
    const std::optional<UpdateFile::Contents> written = file_->Written(path, TakeTaskFile(task));
    if (!written) return "UP.tmp is no longer the file downloaded";
    const UpdateVerdict verdict = JudgeDownload(
        {reportedSize, GetDoneLength(downloader_), totalSize_.load(), written->size, written->read},
        BuildUpdateKey());
    if (!verdict.programSize) return verdict.refusal;
    if (!file_->CutTo(path, *verdict.programSize))
        return "the signature cannot be removed from UP.tmp";
    return {};
}

std::int32_t SelfUpdate::OnEvent(DownloadEvent event, Connection*, std::int32_t value, std::int32_t,
                                 Task* task) {
    switch (event) {
        case DownloadEvent::SizeKnown:
            totalSize_.store(static_cast<double>(value));
            break;
        case DownloadEvent::TaskFinished: {
            // A download stopped by the end of the program is no failure to report.
            if (ProgramEnding()) break;
            finished_ = true;
            const Text refusal = PrepareReplacement(value, task);
            if (refusal.empty()) ReplaceAndRestart();
            AppendLogLine({"update", "refused", refusal});
            Fail();
        }
        case DownloadEvent::ConnectionFailed:
            if (ProgramEnding()) break;
            Fail();
        case DownloadEvent::SameNameFile:
            // The file in the way is the one taken for this download; any
            // other is kept, and the engine picks another name.
            return file_ && file_->WriteInto(UpdateFilePath()) ? 2 : 0;
        default:
            break;
    }
    return 0;
}

void SelfUpdate::ShowProgress() {
    if (stopped_) return;
    sink_.ShowProgress(ProgressFromCounts(GetDoneLength(downloader_), totalSize_.load()));
}

}  // namespace lunvexa
