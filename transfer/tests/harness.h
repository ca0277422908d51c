// Runs a download and records what the engine reported, on which thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/scratch_folder.h"
#include "transfer/engine.h"

namespace lunvexa::test {

struct SeenEvent {
    DownloadEvent event;
    Connection* source;
    std::int32_t value;
    std::int32_t extra;
    std::thread::id thread;
};

class Recorder {
  public:
    // Answer to SameNameFile; 0 unless set.
    std::function<std::int32_t(Task*)> onSameName;
    // Called for each event after it is recorded.
    std::function<void(DownloadEvent)> onEvent;

    DownloadCallback Callback();
    bool WaitFinished(std::chrono::seconds limit = std::chrono::seconds(30));
    std::vector<SeenEvent> Events();
    std::vector<DownloadEvent> Codes();
    int Count(DownloadEvent e);
    std::vector<std::string> Statuses();
    StatusCallback StatusSink();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<SeenEvent> events_;
    std::vector<std::string> statuses_;
    bool finished_ = false;
};

// A folder of its own under the temporary folder, removed afterwards.
struct TempDir : lunvexa::testing::ScratchFolder {
    TempDir() : ScratchFolder("lunvexa-download-") {}
};

TaskParam MakeParam(const std::string& url, const std::string& savePath, int connections,
                    Recorder& rec);
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

// Each connection's events in the order raised: started, part started,
// progress and further parts, then finished or failed.
::testing::AssertionResult WellOrdered(const std::vector<SeenEvent>& events);

}  // namespace lunvexa::test
