/*
 * Runs one download task: a task thread starts connection threads and delivers their events to the
 * owner's callbacks, and a shared part table hands out byte ranges. Connection threads queue
 * events through Post and Status under mu. Run pops them one at a time and calls the callbacks
 * with mu released, so a callback may call back into the task. Divide creates the parts once the
 * total is known; NextPart, Release and HandOverIfOthersWork move connections between parts under
 * mu. Run ends once the queue is empty and no connection is running, then joins the threads, drops
 * the trust and file, and reports TaskFinished.
 */
#include "update/download/task.h"

#include <chrono>
#include <limits>

#include "foundation/diagnostic_log.h"
#include "update/download/tls_stream.h"

namespace lunvexa {
namespace {

// Longest wait between looks at the queue; progress relies on this rather than on a wakeup.
constexpr std::chrono::milliseconds kProgressLatency{20};

// The task whose callback or connection the current thread is running, if any, so
// WaitConnectionsEnded does not wait for itself.
thread_local const Task* tCallbackOf = nullptr;
thread_local const Task* tConnectionOf = nullptr;

}  // namespace

// Scopes nest; the outer task is restored on exit.
CallbackScope::CallbackScope(const Task* task) : outer_(tCallbackOf) { tCallbackOf = task; }

CallbackScope::~CallbackScope() { tCallbackOf = outer_; }

void MarkConnectionThread(const Task* task) { tConnectionOf = task; }

std::int32_t Clamp32(std::int64_t v) {
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    // Values above the int32 maximum are capped: a 3 GiB count is reported as 2147483647.
    return static_cast<std::int32_t>(v > most ? most : v);
}

void Task::Post(DownloadEvent event, Connection* source, std::int64_t value, std::int64_t extra) {
    {
        std::lock_guard lock(mu);
        // A progress report that nobody has seen yet is brought up to date
        // rather than queued again, so a slow callback cannot pile them up.
        if (event == DownloadEvent::PartProgress && !queue_.empty()) {
            Queued& last = queue_.back();
            // Only the last entry is merged, and only if it is progress from the same connection
            // without status text, so its order relative to other events is kept.
            if (last.event == event && last.source == source && !last.status) {
                last.value = Clamp32(value);
                return;
            }
        }
        queue_.push_back({event, source, Clamp32(value), Clamp32(extra), std::nullopt});
    }
    // Progress waits for the task thread's next look at the queue, at most
    // kProgressLatency away, rather than waking it for every write.
    if (event != DownloadEvent::PartProgress) changed.notify_all();
}

void Task::Status(const Text& text) {
    AppendLogLine({"download", WithoutCredentials(settings.address), text});
    if (!settings.onStatus) return;
    {
        std::lock_guard lock(mu);
        // Status text travels as a PartProgress entry that carries the text; Deliver tells the two
        // apart by that text.
        queue_.push_back({DownloadEvent::PartProgress, nullptr, 0, 0, text});
    }
    changed.notify_all();
}

PartSlot Task::Divide(Connection* first, std::int64_t total) {
    std::vector<PartSpan> spans = SplitIntoParts(total, settings.connections);
    std::lock_guard lock(mu);
    // One slot per span. The first connection keeps part 0, and each further part gets its own new
    // connection at once, with mu held as StartConnection requires.
    for (const PartSpan& s : spans) parts_.push_back({s.start, s.end, nullptr});
    parts_[0].holder = first;
    first->part = 0;
    for (std::size_t i = 1; i < parts_.size(); ++i) StartConnection(false, static_cast<int>(i));
    return parts_[0];
}

PartSlot Task::Held(Connection* c) {
    std::lock_guard lock(mu);
    return c->part >= 0 ? parts_[c->part] : PartSlot{};
}

std::optional<PartSlot> Task::NextPart(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    if (c->part >= 0) {
        // Moving next to end marks the part just held as finished.
        parts_[c->part].next = parts_[c->part].end;
        parts_[c->part].holder = nullptr;
    }
    int pick = -1;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const PartSlot& p = parts_[i];
        if (p.holder || p.next >= p.end) continue;
        // A free part that starts exactly at from is preferred; otherwise the first free,
        // unfinished part is taken.
        if (p.next == from) {
            pick = static_cast<int>(i);
            break;
        }
        if (pick < 0) pick = static_cast<int>(i);
    }
    c->part = pick;
    if (pick < 0) {
        // With nothing left, the connection is marked finishing and holds no part.
        c->finishing = true;
        return std::nullopt;
    }
    parts_[pick].holder = c;
    return parts_[pick];
}

void Task::Release(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    if (c->part >= 0) {
        // The rest of the part, from from on, goes back for another connection to resume.
        parts_[c->part].next = from;
        parts_[c->part].holder = nullptr;
    }
    c->part = -1;
    c->finishing = true;
}

bool Task::HandOverIfOthersWork(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    for (const auto& other : connections_) {
        // The part is given up only if some other connection is not finishing; otherwise the
        // caller keeps it and gets false.
        if (other.get() == c || other->finishing) continue;
        if (c->part >= 0) {
            parts_[c->part].next = from;
            parts_[c->part].holder = nullptr;
        }
        c->part = -1;
        c->finishing = true;
        return true;
    }
    return false;
}

int Task::WorkingConnections() {
    std::lock_guard lock(mu);
    int n = 0;
    for (const auto& c : connections_) n += c->finishing ? 0 : 1;
    return n;
}

std::shared_ptr<const TlsTrust> Task::Trust(Text& why) {
    std::lock_guard lock(trustMu_);
    // Built on first need. A refusal is kept as well, so a failed build is not retried and each
    // caller gets the same reason.
    if (!trust_ && trustRefusal_.empty()) trust_ = TlsTrust::Make(settings.caFile, trustRefusal_);
    if (!trust_) why = trustRefusal_;
    return trust_;
}

// Called with mu held, or before the task thread serves events.
bool Task::StartConnection(bool first, int part) {
    auto c = std::make_unique<Connection>();
    c->first = first;
    c->part = part;
    // The holder is set before the thread starts, so NextPart cannot give this part to anyone
    // else.
    if (part >= 0) parts_[part].holder = c.get();
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    ++running_;
    try {
        raw->thread = std::thread([this, raw] { RunConnection(*this, *raw); });
    } catch (...) {
        --running_;
        raw->finishing = true;
        if (part >= 0) parts_[part].holder = nullptr;
        raw->part = -1;
        return false;
    }
    return true;
}

void Task::WaitDelivered() {
    std::unique_lock lock(mu);
    // Returns once the queue is drained and no callback is running, or earlier if the task was
    // silenced or stopped.
    while ((!queue_.empty() || delivering_) && !silenced_ && !stop)
        changed.wait_for(lock, kProgressLatency);
}

void Task::EndConnection() {
    {
        std::lock_guard lock(mu);
        --running_;
    }
    changed.notify_all();
}

void Task::Deliver(const Queued& q) {
    if (q.status) {
        Invoke([&] { settings.onStatus(*q.status); });
        return;
    }
    if (settings.onEvent)
        Invoke([&] { settings.onEvent(q.event, q.source, q.value, q.extra, this); });
}

void Task::Run() {
    {
        std::lock_guard lock(mu);
        StartConnection(true, -1);
    }
    for (;;) {
        std::unique_lock lock(mu);
        while (queue_.empty() && running_ > 0) changed.wait_for(lock, kProgressLatency);
        // An empty queue here means running_ reached 0 and every event has been delivered.
        if (queue_.empty()) break;
        Queued q = std::move(queue_.front());
        queue_.pop_front();
        // Lets WaitDelivered see an event that has left the queue but whose callback is still
        // running.
        delivering_ = true;
        lock.unlock();
        Deliver(q);
        lock.lock();
        delivering_ = false;
        lock.unlock();
        changed.notify_all();
    }
    for (auto& c : connections_)
        if (c->thread.joinable()) c->thread.join();
    // A file handed over stays open from its last byte on, into the owner's hands.
    if (!settings.handOverFile) file.reset();
    {
        // Gone before the owner hears of the end, which may end the process.
        std::lock_guard trustLock(trustMu_);
        trust_.reset();
    }
    // After a stop, the bytes done so far are reported; otherwise the total.
    std::int64_t value = stop ? done.load() : total.load();
    if (settings.onEvent)
        Invoke([&] {
            settings.onEvent(DownloadEvent::TaskFinished, nullptr, Clamp32(value), 0, this);
        });
    {
        std::lock_guard lock(mu);
        file.reset();
    }
    // owner is held weakly; its pointer is cleared only while it still refers to this task.
    if (auto state = owner.lock()) {
        std::lock_guard lock(state->mu);
        if (state->task.get() == this) state->task.reset();
    }
}

void Task::Abandon() {
    {
        std::lock_guard lock(mu);
        // Silenced first, so WaitDelivered stops waiting for callbacks; then stop ends the
        // connections.
        silenced_ = true;
    }
    stop = true;
    changed.notify_all();
}

bool Task::WaitConnectionsEnded(int ms) {
    // A caller inside this task's callback, or on one of its connection threads, is not waited
    // for: on a connection thread, a running_ of 1 already counts as ended.
    const int ownCallbacks = tCallbackOf == this ? 1 : 0;
    const int ownConnections = tConnectionOf == this ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mu);
    for (;;) {
        if (running_ <= ownConnections && callbacksActive_ <= ownCallbacks) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

}  // namespace lunvexa
