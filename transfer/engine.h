// The download engine: one file from an HTTP address into a local file over
// several connections, with events delivered on the engine's own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/text.h"

namespace lunvexa {

enum class DownloadEvent : std::int32_t {
    SizeKnown = 3,
    TaskFinished = 4,
    ConnectionStarted = 5,
    PartStarted = 6,
    PartContinued = 7,
    ConnectionFinished = 8,
    ConnectionFailed = 9,
    PartProgress = 16,
    SameNameFile = 18,
};

struct Connection;
struct Task;
class OutputFile;

// event, source connection (or null), value, extra, task. The answer matters
// for SameNameFile only: 0 the engine picks another name, 1 abandon, 2 keep
// the name as changed through the task's save path.
using DownloadCallback =
    std::function<std::int32_t(DownloadEvent, Connection*, std::int32_t, std::int32_t, Task*)>;
using StatusCallback = std::function<void(const Text&)>;

// What a task takes where its parameters give 0: every front end shares
// these instead of restating them.
inline constexpr std::int32_t kDefaultWaitMs = 20000;  // connect, send, receive
inline constexpr std::int32_t kLargestReceiveBlock = 20480;

struct TaskParam {
    Text address;
    Text savePath;
    std::int32_t connections = 0;
    std::int32_t speedLimit = 0;      // bytes per second for the whole task; 0 none
    std::int32_t connectTimeout = 0;  // ms; 0: kDefaultWaitMs
    std::int32_t sendTimeout = 0;     // ms; 0: kDefaultWaitMs
    std::int32_t receiveTimeout = 0;  // ms; 0: kDefaultWaitMs
    std::int32_t stopWait = 0;        // ms the owner waits for the connections to end
    std::int32_t receiveBlock = 0;    // bytes; 0 or more than kLargestReceiveBlock: that
    StatusCallback statusCallback;
    DownloadCallback eventCallback;
    Text proxyServer;  // host:port
    Text referer;
    // Sent instead of the engine's own User-Agent when given.
    Text userAgent;
    // A CA certificate file (PEM) trusted for https beside the system's own.
    Text caFile;
    // The file is written by this task alone, and is the owner's at the end:
    // the TaskFinished callback may take it with TakeTaskFile, still open,
    // where it would otherwise be closed. On Windows no other handle may write
    // it for as long as it is open.
    bool handOverFile = false;
    // Keeps the download's state beside the file in NAME.aria2 (aria2's
    // control-file format): written crash-safe every few seconds and at the
    // end, and continued from when the task finds one. It stays once the file
    // is whole, for the owner to drop (ForgetKeptState) once it has checked
    // the file.
    bool keepState = false;
    // Tries in a row without a byte of progress before the task gives up,
    // each after a pause that doubles up to 30 s, with a notice. 0: each
    // connection keeps its own count and a fixed pause.
    std::int32_t tries = 0;
    // A reply that states no length (chunked, or ending at close) is saved
    // over one connection, without a state to continue from.
    bool lengthOptional = false;
    // Texts for a person watching: a failed try and when the next comes, a
    // file continued or begun again.
    StatusCallback noticeCallback;
};

class Download {
  public:
    Download();
    ~Download();  // DestroyDownload
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    struct State;

  private:
    friend bool AddTask(Download&, const TaskParam&);
    friend std::int32_t GetDoneLength(const Download&);
    friend std::int64_t GetDoneLength64(const Download&);
    friend std::int64_t GetTotalLength64(const Download&);
    friend void DestroyDownload(Download&);
    friend void StopDownload(Download&);
    std::shared_ptr<State> state_;
};

bool AddTask(Download& d, const TaskParam& param);
std::int32_t GetDoneLength(const Download& d);
std::int64_t GetDoneLength64(const Download& d);
std::int64_t GetTotalLength64(const Download& d);  // 0 until known
// Asks a running task to stop and waits up to its stopWait for it; no
// callback of that task starts once this has returned. A task that has ended
// (or ends within the wait) has let go of everything by then, its thread
// included. Called from inside one of the task's callbacks, it does not wait
// for that callback, which goes on once this has returned.
void DestroyDownload(Download& d);

// Asks a running task to stop without letting go of it: its state is saved
// and TaskFinished comes as for any other end.
void StopDownload(Download& d);

// Where the state of a download into savePath is kept, and dropping it.
Text KeptStatePath(const Text& savePath);
bool HasKeptState(const Text& savePath);
bool ForgetKeptState(const Text& savePath);

// The HTTP status a server refused the task's address with (403, 404, ...),
// 0 when none did.
std::int32_t TaskRefusal(const Task* task);

// The save path actually written, which differs from savePath when the
// engine chose another name; empty until the file is created.
Text TaskSavePath(const Task* task);

// For the SameNameFile callback that answers 2: the name to create instead.
void SetTaskSavePath(Task* task, const Text& path);

// For the TaskFinished callback of a task with handOverFile: the file it
// wrote, open since it was created; empty when none was created or it was
// taken already.
std::unique_ptr<OutputFile> TakeTaskFile(Task* task);

}  // namespace lunvexa
