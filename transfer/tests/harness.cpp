/*
 * Collects what the download engine reports: the Recorder keeps every event and status text under
 * one mutex, and a TaskFinished event wakes WaitFinished through a condition variable. Callback
 * and StatusSink return lambdas that capture this, so a Recorder must outlive any task built from
 * its callbacks. MakeParam fills a task with fixed limits and wires both sinks in. WellOrdered
 * replays the recorded events as one small state machine per connection, with the task-level
 * TaskFinished required last.
 */
#include "transfer/tests/harness.h"

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace lunvexa::test {

DownloadCallback Recorder::Callback() {
    // Each engine event runs this lambda. Every touch of the shared vectors and finished_ happens
    // under mu_, and SeenEvent keeps the calling thread's id for tests that check it.
    return [this](DownloadEvent e, Connection* source, std::int32_t value, std::int32_t extra,
                  Task* task) -> std::int32_t {
        std::int32_t answer = 0;
        // onSameName is asked before recording and outside the lock, and its answer is what the
        // engine receives; unset, the engine gets 0.
        if (e == DownloadEvent::SameNameFile && onSameName) answer = onSameName(task);
        {
            std::lock_guard lock(mu_);
            events_.push_back({e, source, value, extra, std::this_thread::get_id()});
        }
        // onEvent runs with mu_ released, so a handler may call Events(), Count() or other locking
        // methods without deadlocking on the non-recursive mutex.
        if (onEvent) onEvent(e);
        // Setting finished_ comes after onEvent, so a test's handler for TaskFinished has already
        // run by the time WaitFinished returns.
        if (e == DownloadEvent::TaskFinished) {
            std::lock_guard lock(mu_);
            finished_ = true;
            cv_.notify_all();
        }
        return answer;
    };
}

StatusCallback Recorder::StatusSink() {
    return [this](const Text& t) {
        std::lock_guard lock(mu_);
        statuses_.push_back(t);
    };
}

bool Recorder::WaitFinished(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    // The predicate also covers a TaskFinished that came before the wait began. A false return
    // means the limit passed first.
    return cv_.wait_for(lock, limit, [&] { return finished_; });
}

std::vector<SeenEvent> Recorder::Events() {
    std::lock_guard lock(mu_);
    // Callers get a copy, so they can iterate while engine threads keep appending.
    return events_;
}

std::vector<DownloadEvent> Recorder::Codes() {
    std::vector<DownloadEvent> out;
    // PartProgress is left out, so the remaining sequence can be compared with a fixed list such
    // as started, failed, finished.
    for (const auto& e : Events())
        if (e.event != DownloadEvent::PartProgress) out.push_back(e.event);
    return out;
}

int Recorder::Count(DownloadEvent e) {
    int n = 0;
    // Each call takes a fresh snapshot through Events().
    for (const auto& seen : Events()) n += seen.event == e ? 1 : 0;
    return n;
}

std::vector<std::string> Recorder::Statuses() {
    std::lock_guard lock(mu_);
    return statuses_;
}

TaskParam MakeParam(const std::string& url, const std::string& savePath, int connections,
                    Recorder& rec) {
    TaskParam p;
    p.address = url;
    p.savePath = savePath;
    p.connections = connections;
    // Every test gets the same limits; only the address, path and connection count vary.
    p.connectTimeout = 3000;
    p.sendTimeout = 3000;
    p.receiveTimeout = 3000;
    p.stopWait = 2000;
    p.receiveBlock = 10240;
    p.eventCallback = rec.Callback();
    p.statusCallback = rec.StatusSink();
    return p;
}

// A path that cannot be opened yields an empty string rather than an error.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

::testing::AssertionResult WellOrdered(const std::vector<SeenEvent>& events) {
    // The loop below stops one short of the end, so the final event is checked here.
    if (events.empty() || events.back().event != DownloadEvent::TaskFinished)
        return ::testing::AssertionFailure() << "TaskFinished is not last";
    // 0 not started, 1 started, 2 in a part, 3 ended
    std::map<Connection*, int> stage;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const SeenEvent& e = events[i];
        // operator[] starts an unseen source at stage 0. Events with a null source also get an
        // entry, under nullptr.
        int& s = stage[e.source];
        switch (e.event) {
            case DownloadEvent::ConnectionStarted:
                if (s != 0) return ::testing::AssertionFailure() << "started twice, event " << i;
                s = 1;
                break;
            case DownloadEvent::PartStarted:
                if (s != 1)
                    return ::testing::AssertionFailure() << "part before start, event " << i;
                s = 2;
                break;
            case DownloadEvent::PartContinued:
            case DownloadEvent::PartProgress:
                if (s != 2) return ::testing::AssertionFailure() << "outside a part, event " << i;
                break;
            // Ending is allowed from stage 1 or 2, so a connection may fail before it begins any
            // part. A second end is refused.
            case DownloadEvent::ConnectionFinished:
            case DownloadEvent::ConnectionFailed:
                if (s == 0 || s == 3)
                    return ::testing::AssertionFailure() << "end without start, event " << i;
                s = 3;
                break;
            // These carry no connection stage and may come at any point.
            case DownloadEvent::SizeKnown:
            case DownloadEvent::SameNameFile:
                break;
            case DownloadEvent::TaskFinished:
                return ::testing::AssertionFailure() << "TaskFinished before the end, event " << i;
        }
    }
    // The nullptr entry is skipped; each real connection must have reached stage 3.
    for (const auto& [c, s] : stage)
        if (c && s != 3) return ::testing::AssertionFailure() << "a connection never ended";
    return ::testing::AssertionSuccess();
}

}  // namespace lunvexa::test
