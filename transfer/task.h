// The engine's task and connections, shared by the task thread and the
// connection threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "transfer/address.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/parts.h"

namespace lunvexa {

struct Download::State {
    std::mutex mu;
    std::shared_ptr<Task> task;
    // The thread that runs the task. It ends after its last touch of the
    // task, so an owner that waited for it leaves nothing of the download
    // running, not even the task's release, when the process ends.
    std::thread runner;
    std::condition_variable runnerEnded;
    bool runnerDone = true;
    int stopWait = 0;
};

struct Connection {
    bool first = false;
    int part = -1;           // index into Task::parts, -1 before the first part
    bool finishing = false;  // holds no part and will take none
    std::thread thread;
};

struct PartSlot {
    std::int64_t next = 0;  // first byte not yet written
    std::int64_t end = 0;
    Connection* holder = nullptr;
};

struct Settings {
    Text address;
    Address target;
    std::optional<Address> proxy;
    bool proxyInvalid = false;
    Text referer;    // empty: each request's own default
    Text userAgent;  // empty: the engine's own
    Text caFile;
    int connections = 1;
    std::int64_t speedLimit = 0;
    int connectTimeout = 0;
    int sendTimeout = 0;
    int receiveTimeout = 0;
    int stopWait = 0;
    int receiveBlock = 0;
    bool handOverFile = false;
    DownloadCallback onEvent;
    StatusCallback onStatus;
    StatusCallback onNotice;
    bool keepState = false;
    int tries = 0;
    bool lengthOptional = false;
};

class TlsTrust;

struct Task {
    explicit Task(Settings s) : settings(std::move(s)) {}

    const Settings settings;

    // Connection side.
    void Post(DownloadEvent event, Connection* source, std::int64_t value, std::int64_t extra = 0);
    void Status(const Text& text);
    // Runs fn (a callback) unless the owner has let go of the task; false then.
    template <typename Fn>
    bool Invoke(Fn&& fn);
    // The first connection, once the length is known: divides the file,
    // keeps the first part and starts a connection for each other part.
    PartSlot Divide(Connection* first, std::int64_t total);
    // The same for a file continued: only the missing spans become parts.
    // An empty slot when nothing is missing.
    PartSlot DivideMissing(Connection* first, const std::vector<PartSpan>& missing);
    // The held part's bytes before `position` are in the file.
    void Advance(Connection* c, std::int64_t position);
    // After a failed try: waits for the next (one connection at a time counts
    // tries and tells of them; the others wait for its outcome). False when
    // the connection is to end: the task stops or has given up.
    bool AwaitRetry(Connection* c);
    // c's try got a reply: the connections waiting on it go on.
    void Recovered(Connection* c);
    // A text for the person watching, also a status.
    void Notice(const Text& text);
    // With keepState, once the parts are laid out: the state is kept from now
    // on, digest naming the server's validators (empty for none).
    void BeginKeptState(std::string validatorDigest);
    void SaveState();
    PartSlot Held(Connection* c);
    // Marks the held part done and takes a part nobody holds, preferring
    // the one that starts at from. Empty when none is left.
    std::optional<PartSlot> NextPart(Connection* c, std::int64_t from);
    // Gives the rest of the held part back for another connection.
    void Release(Connection* c, std::int64_t from);
    // Gives the part back and returns true if another connection is still
    // at work and so will come to take it.
    bool HandOverIfOthersWork(Connection* c, std::int64_t from);
    int WorkingConnections();
    // What https connections trust, made at the first one; empty, with
    // why, when it cannot be made.
    std::shared_ptr<const TlsTrust> Trust(Text& why);
    // Waits until the task thread has delivered every queued event, so that
    // a callback made on a connection's thread comes after them.
    void WaitDelivered();
    bool StartConnection(bool first, int part);
    void EndConnection();

    // Task thread.
    void Run();

    // Owner side.
    void Abandon();
    // Waits for the connections and the running callbacks, except those of
    // the calling thread: from inside a callback they end only once the
    // owner has returned.
    bool WaitConnectionsEnded(int ms);
    // Whether the calling thread is one of the task's: a connection, or
    // inside one of its callbacks.
    bool OnOwnThread() const;

    mutable std::mutex mu;
    std::condition_variable changed;
    Text savePath;     // may be changed by the SameNameFile callback
    Text writtenPath;  // the file actually created
    std::unique_ptr<OutputFile> file;
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> stop{false};
    std::atomic<int> refusal{0};
    // A reply without a length is being saved; whole once it ended as it should.
    std::atomic<bool> lengthless{false};
    std::atomic<bool> lengthlessWhole{false};
    std::weak_ptr<Download::State> owner;

  private:
    struct Queued {
        DownloadEvent event;
        Connection* source;
        std::int32_t value;
        std::int32_t extra;
        std::optional<Text> status;
        bool notice = false;
    };
    void Deliver(const Queued& q);
    bool StateDue() const;
    void LeaveRetry(Connection* c);

    std::mutex trustMu_;  // apart from mu: reading the system's roots takes a while
    std::shared_ptr<const TlsTrust> trust_;
    Text trustRefusal_;
    std::deque<Queued> queue_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<PartSlot> parts_;
    int running_ = 0;
    int callbacksActive_ = 0;
    bool delivering_ = false;
    bool silenced_ = false;
    // Retries: the connection whose tries count, and how many in a row made
    // no progress.
    Connection* prober_ = nullptr;
    std::atomic<int> triesInRow_{0};
    bool gaveUp_ = false;
    // The kept state: saved by one thread at a time.
    std::mutex stateMu_;
    std::atomic<bool> stateKept_{false};
    std::string validatorDigest_;
    std::atomic<std::int64_t> lastSaveMs_{0};
    std::int64_t savedDone_ = -1;
    bool toldStateFailure_ = false;
};

// Marks the calling thread as inside one of task's callbacks for its life.
class CallbackScope {
  public:
    explicit CallbackScope(const Task* task);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    const Task* outer_;
};

template <typename Fn>
bool Task::Invoke(Fn&& fn) {
    {
        std::lock_guard lock(mu);
        if (silenced_) return false;
        ++callbacksActive_;
    }
    {
        CallbackScope inside(this);
        fn();
    }
    {
        std::lock_guard lock(mu);
        --callbacksActive_;
    }
    changed.notify_all();
    return true;
}

// The body of a connection thread.
void RunConnection(Task& task, Connection& self);

// Marks the calling thread as one of task's connections.
void MarkConnectionThread(const Task* task);

// Event values keep 32 bits; larger sizes stop at the largest.
std::int32_t Clamp32(std::int64_t v);

}  // namespace lunvexa
