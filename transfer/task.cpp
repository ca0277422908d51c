/*
 * Runs one download over several connection threads. Connections report through Post, Status and
 * Notice, which queue items under mu. Run, on the task thread, hands these to the owner's
 * callbacks one at a time and saves the kept state when due. The file is cut into parts_, each
 * with at most one holder. Divide and DivideMissing create the parts, and NextPart, Release and
 * HandOverIfOthersWork move connections between them. After failures, only one connection
 * (prober_) counts tries and pauses, while the others wait on it.
 */
#include "transfer/task.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "foundation/diagnostic_log.h"
#include "transfer/control_file.h"
#include "transfer/kept_state.h"
#include "transfer/state_file.h"
#include "transfer/tls_stream.h"

namespace lunvexa {
namespace {

// How long Run and WaitDelivered sleep between looks at the queue, and so the most a progress
// report, which wakes nobody, waits.
constexpr std::chrono::milliseconds kProgressLatency{20};
constexpr int kLongestRetryPauseSeconds = 30;

// Mark the task whose callback or connection runs on this thread, so OnOwnThread and
// WaitConnectionsEnded never wait for the calling thread itself.
thread_local const Task* tCallbackOf = nullptr;
thread_local const Task* tConnectionOf = nullptr;
// The last status of this connection's thread: what a retry notice tells.
thread_local Text tLastStatus;

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Spans cut in halves, the longest first, until every connection has one or
// they are too short to divide.
std::vector<PartSpan> SplitMissing(std::vector<PartSpan> spans, int connections) {
    // The connection count is clamped to 1..kMostConnections.
    const auto wanted = static_cast<std::size_t>(std::clamp(connections, 1, kMostConnections));
    while (spans.size() < wanted) {
        auto longest = std::max_element(spans.begin(), spans.end(), [](auto& a, auto& b) {
            return a.end - a.start < b.end - b.start;
        });
        // Stops when there is nothing to split, or when the longest span is under twice
        // kSmallestSplitFile.
        if (longest == spans.end() || longest->end - longest->start < 2 * kSmallestSplitFile) break;
        std::int64_t middle = longest->start + (longest->end - longest->start) / 2;
        // The middle moves down to a block boundary when that stays past the start. With block
        // length B, [0, 3B) splits at B, not at 1.5B.
        if (middle / kStateBlockLength * kStateBlockLength > longest->start)
            middle = middle / kStateBlockLength * kStateBlockLength;
        const PartSpan back{middle, longest->end};
        longest->end = middle;
        spans.push_back(back);
    }
    // Sorted by start, so the parts list follows file order.
    std::sort(spans.begin(), spans.end(),
              [](const PartSpan& a, const PartSpan& b) { return a.start < b.start; });
    return spans;
}

}  // namespace

// The outer marker is saved, so nested scopes restore it on the way out.
CallbackScope::CallbackScope(const Task* task) : outer_(tCallbackOf) { tCallbackOf = task; }

CallbackScope::~CallbackScope() { tCallbackOf = outer_; }

void MarkConnectionThread(const Task* task) { tConnectionOf = task; }

std::int32_t Clamp32(std::int64_t v) {
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    // Larger values are capped, so a count of 5 000 000 000 is reported as 2147483647.
    return static_cast<std::int32_t>(v > most ? most : v);
}

void Task::Post(DownloadEvent event, Connection* source, std::int64_t value, std::int64_t extra) {
    {
        std::lock_guard lock(mu);
        // A progress report that nobody has seen yet is brought up to date
        // rather than queued again, so a slow callback cannot pile them up.
        if (event == DownloadEvent::PartProgress && !queue_.empty()) {
            Queued& last = queue_.back();
            // A status or notice item is never merged into. A merge updates only value and leaves
            // extra as first queued.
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
    // Every status is logged and recorded for AwaitRetry's notice, but queued only when the owner
    // asked for statuses.
    AppendLogLine({"download", WithoutCredentials(settings.address), text});
    tLastStatus = text;
    if (!settings.onStatus) return;
    {
        std::lock_guard lock(mu);
        queue_.push_back({DownloadEvent::PartProgress, nullptr, 0, 0, text});
    }
    changed.notify_all();
}

PartSlot Task::Divide(Connection* first, std::int64_t total) {
    std::vector<PartSpan> spans = SplitIntoParts(total, settings.connections);
    // A kept state counts whole blocks: parts that start on one lose none
    // at their start when the download stops.
    if (settings.keepState)
        for (std::size_t i = 1; i < spans.size(); ++i)
            spans[i - 1].end = spans[i].start =
                spans[i].start / kStateBlockLength * kStateBlockLength;
    std::lock_guard lock(mu);
    // mu is held throughout, as StartConnection requires. Part 0 goes to the calling connection,
    // and each further part gets a new connection.
    for (const PartSpan& s : spans) parts_.push_back({s.start, s.end, nullptr});
    parts_[0].holder = first;
    first->part = 0;
    for (std::size_t i = 1; i < parts_.size(); ++i) StartConnection(false, static_cast<int>(i));
    return parts_[0];
}

void Task::Notice(const Text& text) {
    AppendLogLine({"download", WithoutCredentials(settings.address), text});
    if (!settings.onNotice) return;
    {
        std::lock_guard lock(mu);
        // Unlike Status, this flags the item as a notice and leaves tLastStatus alone.
        queue_.push_back({DownloadEvent::PartProgress, nullptr, 0, 0, text, true});
    }
    changed.notify_all();
}

PartSlot Task::DivideMissing(Connection* first, const std::vector<PartSpan>& missing) {
    std::vector<PartSpan> spans = SplitMissing(missing, settings.connections);
    std::lock_guard lock(mu);
    for (const PartSpan& s : spans) parts_.push_back({s.start, s.end, nullptr});
    // With nothing missing, the connection holds no part and gets an empty slot.
    if (parts_.empty()) {
        first->part = -1;
        return {};
    }
    parts_[0].holder = first;
    first->part = 0;
    const std::size_t most = static_cast<std::size_t>(std::max(settings.connections, 1));
    // Connections are started only up to the configured count. Parts beyond it wait to be taken
    // through NextPart.
    for (std::size_t i = 1; i < parts_.size() && i < most; ++i)
        StartConnection(false, static_cast<int>(i));
    return parts_[0];
}

void Task::Advance(Connection* c, std::int64_t position) {
    // Any progress resets the count of failed tries in a row. The position is tracked only when
    // the state is kept.
    triesInRow_.store(0, std::memory_order_relaxed);
    if (!settings.keepState) return;
    std::lock_guard lock(mu);
    if (c->part >= 0) parts_[c->part].next = position;
}

bool Task::AwaitRetry(Connection* c) {
    const Text why = tLastStatus.empty() ? Text("the try failed") : tLastStatus;
    std::unique_lock lock(mu);
    // Another connection is already probing, so this one waits until that ends, the task stops or
    // gives up. It then tries again without counting a try.
    if (prober_ && prober_ != c) {
        while (prober_ && prober_ != c && !stop && !gaveUp_)
            changed.wait_for(lock, std::chrono::milliseconds(100));
        return !stop && !gaveUp_;
    }
    if (gaveUp_) return false;
    prober_ = c;
    const int n = ++triesInRow_;
    const Text count = " (" + std::to_string(n) + " of " + std::to_string(settings.tries) + ")";
    if (n >= settings.tries) {
        gaveUp_ = true;
        prober_ = nullptr;
        // mu is released before Notice, which takes it again.
        lock.unlock();
        changed.notify_all();
        Notice(why + "; giving up after " + std::to_string(settings.tries) +
               " tries in a row without progress");
        return false;
    }
    // The pause doubles per try: 1, 2, 4, 8, 16 s, then 30 s from the sixth on. The n > 5 test
    // also keeps the shift small.
    const int seconds =
        n > 5 ? kLongestRetryPauseSeconds : std::min(1 << (n - 1), kLongestRetryPauseSeconds);
    lock.unlock();
    Notice(why + "; trying again in " + std::to_string(seconds) + " s" + count);
    const std::int64_t until = NowMs() + seconds * std::int64_t{1000};
    while (NowMs() < until && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !stop;
}

void Task::Recovered(Connection* c) {
    {
        std::lock_guard lock(mu);
        // Only the prober clears the mark and wakes the waiting connections.
        if (prober_ != c) return;
        prober_ = nullptr;
    }
    changed.notify_all();
}

// Called with mu held.
void Task::LeaveRetry(Connection* c) {
    if (prober_ == c) prober_ = nullptr;
}

void Task::BeginKeptState(std::string validatorDigest) {
    {
        std::lock_guard saving(stateMu_);
        validatorDigest_ = std::move(validatorDigest);
        stateKept_ = true;
    }
    // Saved outside stateMu_, since SaveState takes it itself.
    SaveState();
}

bool Task::StateDue() const {
    return stateKept_ && NowMs() - lastSaveMs_.load() >= kStateSaveIntervalMs;
}

void Task::SaveState() {
    std::lock_guard saving(stateMu_);
    if (!stateKept_) return;
    // Read before the parts: a connection moves its part on before it counts
    // the bytes, so the parts hold at least what this says.
    const std::int64_t doneNow = done.load();
    std::vector<PartSpan> missing;
    Text path;
    {
        std::lock_guard lock(mu);
        for (const PartSlot& p : parts_)
            if (p.next < p.end) missing.push_back({p.next, p.end});
        path = writtenPath;
    }
    // The time is stamped even when nothing is written, so the next try waits a full interval.
    lastSaveMs_ = NowMs();
    if (doneNow == savedDone_) return;
    // The data is not flushed first: a program that ends or is killed leaves
    // its writes to the system all the same, and a flush every few seconds
    // would tie the download to the disk's pace. After a crash of the system
    // itself a share file's md5 check tells.
    ControlFile state = StateOfMissing(total.load(), std::move(missing));
    state.validatorDigest = validatorDigest_;
    Text why;
    if (ReplaceStateFile(KeptStatePath(path), EncodeControlFile(state), why)) {
        savedDone_ = doneNow;
        return;
    }
    // A failure is told only once. savedDone_ stays as it was, so the next due save tries again.
    if (!toldStateFailure_) Notice("cannot keep the download's state: " + why);
    toldStateFailure_ = true;
}

PartSlot Task::Held(Connection* c) {
    std::lock_guard lock(mu);
    return c->part >= 0 ? parts_[c->part] : PartSlot{};
}

std::optional<PartSlot> Task::NextPart(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    if (c->part >= 0) {
        // Leaving a part marks it whole.
        parts_[c->part].next = parts_[c->part].end;
        parts_[c->part].holder = nullptr;
    }
    int pick = -1;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const PartSlot& p = parts_[i];
        if (p.holder || p.next >= p.end) continue;
        // A free part that starts where this connection already is gets preferred, so its stream
        // can go on. Otherwise the first free, unfinished part is taken.
        if (p.next == from) {
            pick = static_cast<int>(i);
            break;
        }
        if (pick < 0) pick = static_cast<int>(i);
    }
    c->part = pick;
    if (pick < 0) {
        // With nothing left, the connection is marked finishing.
        c->finishing = true;
        return std::nullopt;
    }
    parts_[pick].holder = c;
    return parts_[pick];
}

void Task::Release(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    LeaveRetry(c);
    if (c->part >= 0) {
        // The part is released at from, so another connection can carry on from there.
        parts_[c->part].next = from;
        parts_[c->part].holder = nullptr;
    }
    c->part = -1;
    c->finishing = true;
}

bool Task::HandOverIfOthersWork(Connection* c, std::int64_t from) {
    std::lock_guard lock(mu);
    for (const auto& other : connections_) {
        // The part is given up only if some other connection still works. Otherwise the caller
        // keeps it and gets false.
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
    // The trust is made once, on first use. A refusal is remembered so later calls fail with the
    // same reason without trying again.
    if (!trust_ && trustRefusal_.empty()) trust_ = TlsTrust::Make(settings.caFile, trustRefusal_);
    if (!trust_) why = trustRefusal_;
    return trust_;
}

// Called with mu held, or before the task thread serves events.
bool Task::StartConnection(bool first, int part) {
    auto c = std::make_unique<Connection>();
    c->first = first;
    c->part = part;
    if (part >= 0) parts_[part].holder = c.get();
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    // The connection is registered and counted before its thread starts, so Run never sees zero
    // running while it starts up.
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
    // Waits until the queue is empty and no callback runs, or until the task is silenced or
    // stopped.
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
    // A notice is queued with both status text and the notice flag, so it is tested first.
    if (q.status && q.notice) {
        Invoke([&] { settings.onNotice(*q.status); });
        return;
    }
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
        // The first connection starts with no part, and Divide or DivideMissing gives it one
        // later.
        StartConnection(true, -1);
    }
    for (;;) {
        std::unique_lock lock(mu);
        while (queue_.empty() && running_ > 0) {
            changed.wait_for(lock, kProgressLatency);
            // The state is saved with mu released, since SaveState takes mu.
            if (StateDue()) {
                lock.unlock();
                SaveState();
                lock.lock();
            }
        }
        // Leaves only when the queue is empty and no connection runs, so every event is delivered
        // before the end.
        if (queue_.empty()) break;
        Queued q = std::move(queue_.front());
        queue_.pop_front();
        // delivering_ lets WaitDelivered wait for the callback in progress too.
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
    SaveState();
    // A file handed over stays open from its last byte on, into the owner's hands.
    if (!settings.handOverFile) file.reset();
    // Without a length nothing can be continued: a part would only look whole.
    if (lengthless && !lengthlessWhole && RemoveStateFile(writtenPath))
        Notice("the part received is removed: a reply without a length cannot be continued");
    {
        // Gone before the owner hears of the end, which may end the process.
        std::lock_guard trustLock(trustMu_);
        trust_.reset();
    }
    // A stopped download reports the bytes done, a finished one the total.
    std::int64_t value = stop ? done.load() : total.load();
    if (settings.onEvent)
        Invoke([&] {
            settings.onEvent(DownloadEvent::TaskFinished, nullptr, Clamp32(value), 0, this);
        });
    {
        std::lock_guard lock(mu);
        file.reset();
    }
    // The owner's reference is cleared only if it still points at this task.
    if (auto state = owner.lock()) {
        std::lock_guard lock(state->mu);
        if (state->task.get() == this) state->task.reset();
    }
}

void Task::Abandon() {
    {
        std::lock_guard lock(mu);
        // silenced_ releases anyone in WaitDelivered, and stop ends the waits of every connection.
        silenced_ = true;
    }
    stop = true;
    changed.notify_all();
}

bool Task::OnOwnThread() const { return tCallbackOf == this || tConnectionOf == this; }

bool Task::WaitConnectionsEnded(int ms) {
    const int ownCallbacks = tCallbackOf == this ? 1 : 0;
    const int ownConnections = tConnectionOf == this ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(mu);
    for (;;) {
        // The caller's own connection or callback is not counted, so a call from inside the task
        // does not wait for itself.
        if (running_ <= ownConnections && callbacksActive_ <= ownCallbacks) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

}  // namespace lunvexa
