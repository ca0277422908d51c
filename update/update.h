// The self-update: the new program downloaded into UP.tmp, checked, and
// swapped in by the replace script. It reports to an UpdateSink and knows
// nothing of the window that shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/text.h"
#include "transfer/engine.h"

namespace lunvexa {

class UpdateFile;
struct ShareResolution;

class UpdateSink {
  public:
    virtual ~UpdateSink() = default;
    // The download is under way: ShowProgress is to be asked for every 100 ms.
    virtual void ProgressStarts() = 0;
    // The bar's position for what has arrived.
    virtual void ShowProgress(int position) = 0;
    // The update cannot go on: says so and ends the program. May come from
    // the engine's thread.
    [[noreturn]] virtual void Failed() = 0;
};

// Start, ShowProgress and Stop run on the UI thread; OnEvent on the
// engine's. Start hands the resolution to a worker and returns; what it
// found comes back on the UI thread. An instance lives until the process
// ends, since the engine's last callback, or a resolution's result, may
// come after Stop.
class SelfUpdate {
  public:
    explicit SelfUpdate(UpdateSink& sink);
    SelfUpdate(const SelfUpdate&) = delete;
    SelfUpdate& operator=(const SelfUpdate&) = delete;

    // The Update command for the address in the share box.
    void Start(const Text& shareAddress);
    // Reports what has arrived so far to the sink.
    void ShowProgress();
    // At the end of the program: stops a download that has not finished.
    void Stop();

    std::int32_t OnEvent(DownloadEvent event, Connection* source, std::int32_t value,
                         std::int32_t extra, Task* task);

  private:
    [[noreturn]] void Fail();
    // On the UI thread: the download of what the resolution found.
    void Resolved(const ShareResolution& resolution, bool firstUpdate);
    Text PrepareReplacement(std::int32_t reportedSize, Task* task);

    // While our download runs, a second Update must leave its file alone: on
    // Linux the engine's open file does not keep it from being unlinked. The
    // stage is set before the address is resolved, since a press during the
    // resolution starts a resolution of its own.
    enum class Stage { Idle, Starting, Running };

    UpdateSink& sink_;
    bool stopped_ = false;
    Stage stage_ = Stage::Idle;
    TaskParam param_;
    Download downloader_;
    // Written by the engine's thread, read by the timer.
    std::atomic<double> totalSize_{0.0};
    // Set on the engine's thread by the task's last event, which goes on to
    // end the program and waits on that thread for the end carried out on
    // the UI thread.
    std::atomic<bool> finished_{false};
    // Taken on the UI thread before the download starts, read by the
    // engine's thread.
    std::unique_ptr<UpdateFile> file_;
};

}  // namespace lunvexa
