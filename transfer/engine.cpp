/*
 * Runs one task at a time for a Download. AddTask turns TaskParam into Settings, ends any earlier
 * runner, and starts a runner thread for Task::Run. The shared State carries mu, task, runner,
 * runnerDone and the runnerEnded condition between the owner and that thread. Getters copy the
 * task pointer under mu, and DestroyDownload takes task and runner out under mu, abandons the
 * task, waits for its connections, then joins or detaches the runner through EndRunner.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "transfer/state_file.h"
#include "transfer/task.h"

namespace lunvexa {
namespace {

// A copy taken under mu keeps the task alive for the caller's use even if DestroyDownload clears
// state->task meanwhile.
std::shared_ptr<Task> RunningTask(const std::shared_ptr<Download::State>& state) {
    std::lock_guard lock(state->mu);
    return state->task;
}

// Zero or negative gives the fallback, e.g. a connectTimeout of -5 becomes 20000.
int OrDefault(int value, int fallback) { return value > 0 ? value : fallback; }

// The runner's last moments after the task has let go of its owner are
// short: what an owner waits for them when nothing else bounds the wait.
constexpr auto kRunnerTail = std::chrono::milliseconds(1000);

// Joins the runner once it has ended by the deadline, else lets it go on
// alone as the owner's wait allows no more. Never called with state.mu held.
void EndRunner(Download::State& state, std::thread runner,
               std::chrono::steady_clock::time_point deadline) {
    if (!runner.joinable()) return;
    // Joining the calling thread itself would throw std::system_error.
    if (runner.get_id() == std::this_thread::get_id()) {
        runner.detach();  // called from one of the task's own callbacks
        return;
    }
    std::unique_lock lock(state.mu);
    // With a predicate, wait_until returns runnerDone's value at wake or deadline, so a notify
    // before the deadline and a done flag seen at it count alike.
    const bool ended =
        state.runnerEnded.wait_until(lock, deadline, [&] { return state.runnerDone; });
    lock.unlock();
    if (ended)
        runner.join();
    else
        runner.detach();
}

}  // namespace

Download::Download() : state_(std::make_shared<State>()) {}

Download::~Download() { DestroyDownload(*this); }

bool AddTask(Download& d, const TaskParam& param) {
    auto target = ParseAddress(param.address);
    // Both texts go into the request's head, so a control byte in either refuses the task.
    if (!target || HasControlByte(param.referer) || HasControlByte(param.userAgent)) return false;
    Settings s;
    s.address = param.address;
    s.target = *target;
    if (!param.proxyServer.empty()) {
        s.proxy = ParseProxy(param.proxyServer);
        // An unparsable proxy does not refuse the task here; OpenReply fails it as Fatal with a
        // status text.
        s.proxyInvalid = !s.proxy;
    }
    s.referer = param.referer;
    s.userAgent = param.userAgent;
    s.caFile = param.caFile;
    s.connections = param.connections;
    s.speedLimit = param.speedLimit > 0 ? param.speedLimit : 0;
    s.connectTimeout = OrDefault(param.connectTimeout, kDefaultWaitMs);
    s.sendTimeout = OrDefault(param.sendTimeout, kDefaultWaitMs);
    s.receiveTimeout = OrDefault(param.receiveTimeout, kDefaultWaitMs);
    s.stopWait = param.stopWait > 0 ? param.stopWait : 0;
    // 0, negative, or at least the largest block all give 20480; e.g. 4096 stays 4096 and 30000
    // becomes 20480.
    s.receiveBlock = param.receiveBlock > 0 && param.receiveBlock < kLargestReceiveBlock
                         ? param.receiveBlock
                         : kLargestReceiveBlock;
    s.handOverFile = param.handOverFile;
    s.onEvent = param.eventCallback;
    s.onStatus = param.statusCallback;
    s.onNotice = param.noticeCallback;
    s.keepState = param.keepState;
    s.tries = param.tries > 0 ? param.tries : 0;
    s.lengthOptional = param.lengthOptional;

    std::thread previous;
    {
        std::lock_guard lock(d.state_->mu);
        if (d.state_->task) return false;
        previous = std::move(d.state_->runner);
    }
    // mu is released first because EndRunner locks it.
    EndRunner(*d.state_, std::move(previous), std::chrono::steady_clock::now() + kRunnerTail);

    std::lock_guard lock(d.state_->mu);
    // Checked again since another AddTask could have started a task while mu was released.
    if (d.state_->task || d.state_->runner.joinable()) return false;
    auto task = std::make_shared<Task>(std::move(s));
    task->savePath = param.savePath;
    task->owner = d.state_;
    // Reset before the thread exists so any later EndRunner waits for this runner, not an earlier
    // one.
    d.state_->runnerDone = false;
    d.state_->stopWait = task->settings.stopWait;
    try {
        d.state_->runner = std::thread([task, state = d.state_]() mutable {
            task->Run();
            // The runner drops its task reference before it reports done, so an owner that sees
            // runnerDone has nothing of the task left in this thread.
            task.reset();
            {
                std::lock_guard lock(state->mu);
                state->runnerDone = true;
            }
            state->runnerEnded.notify_all();
        });
    } catch (...) {
        d.state_->runnerDone = true;
        return false;
    }
    d.state_->task = std::move(task);
    return true;
}

std::int64_t GetDoneLength64(const Download& d) {
    auto task = RunningTask(d.state_);
    return task ? task->done.load() : 0;
}

std::int32_t GetDoneLength(const Download& d) { return Clamp32(GetDoneLength64(d)); }

std::int64_t GetTotalLength64(const Download& d) {
    auto task = RunningTask(d.state_);
    return task ? task->total.load() : 0;
}

void DestroyDownload(Download& d) {
    std::shared_ptr<Task> task;
    std::thread runner;
    int stopWait = 0;
    {
        std::lock_guard lock(d.state_->mu);
        task = std::move(d.state_->task);
        runner = std::move(d.state_->runner);
        stopWait = d.state_->stopWait;
    }
    const auto now = std::chrono::steady_clock::now();
    // The deadline is fixed now, so the connection wait and the runner wait together end by
    // stopWait from here.
    auto deadline = now + std::chrono::milliseconds(stopWait);
    bool fromInside = false;
    if (task) {
        // The owner is going away: no callback may reach it from now on, and
        // a stopped download must not look like a finished one.
        task->Abandon();
        task->WaitConnectionsEnded(stopWait);
        // From inside, the runner waits for the calling thread to end.
        fromInside = task->OnOwnThread();
        task.reset();
    } else {
        // Without a task the runner, if any, is only in its last moments, so the short tail bounds
        // the wait.
        deadline = now + kRunnerTail;
    }
    if (fromInside && runner.joinable())
        runner.detach();
    else
        EndRunner(*d.state_, std::move(runner), deadline);
}

void StopDownload(Download& d) {
    if (auto task = RunningTask(d.state_)) {
        // changed is notified so waits that look at stop wake now rather than at their own
        // timeout.
        task->stop = true;
        task->changed.notify_all();
    }
}

// e.g. "x.iso" is kept in "x.iso.aria2".
Text KeptStatePath(const Text& savePath) { return savePath + ".aria2"; }

bool HasKeptState(const Text& savePath) {
    std::string bytes;
    // Any result but Missing counts, an unreadable or over-long state included.
    return ReadStateFile(KeptStatePath(savePath), 0, bytes) != StateRead::Missing;
}

bool ForgetKeptState(const Text& savePath) { return RemoveStateFile(KeptStatePath(savePath)); }

std::int32_t TaskRefusal(const Task* task) { return task ? task->refusal.load() : 0; }

Text TaskSavePath(const Task* task) {
    if (!task) return {};
    // task->mu guards savePath, writtenPath and file against the task's own threads.
    std::lock_guard lock(task->mu);
    return task->writtenPath;
}

void SetTaskSavePath(Task* task, const Text& path) {
    if (!task) return;
    std::lock_guard lock(task->mu);
    task->savePath = path;
}

std::unique_ptr<OutputFile> TakeTaskFile(Task* task) {
    // Without handOverFile nothing is handed over, even when a file was created.
    if (!task || !task->settings.handOverFile) return {};
    std::lock_guard lock(task->mu);
    return std::move(task->file);
}

}  // namespace lunvexa
