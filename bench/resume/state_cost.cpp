// The cost of keeping a download's state, two ways:
// - the engine fetches the same file with and without it, alternating, and
//   the medians of each are compared (whole runs: what a user would see);
// - one state write (a new file, flushed, renamed over the old one) of a
//   file of that size is timed beside the file, and set against how often a
//   running download writes it (the share of a run's time it takes).
//     state_cost URL OUTPUT [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/control_file.h"
#include "transfer/engine.h"
#include "transfer/kept_state.h"
#include "transfer/state_file.h"

namespace {

using namespace lunvexa;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Seconds for one whole download, or a negative number when it failed; total
// is the file's length.
double Fetch(const std::string& url, const std::string& out, bool keepState, std::int64_t& length) {
    std::remove(out.c_str());
    std::remove((out + ".aria2").c_str());
    std::mutex mu;
    std::condition_variable ended;
    bool finished = false;
    std::int64_t total = 0, done = 0;
    Download download;
    TaskParam p;
    p.address = url;
    p.savePath = out;
    p.connections = 5;
    p.stopWait = 1000;
    p.keepState = keepState;
    p.eventCallback = [&](DownloadEvent e, Connection*, std::int32_t, std::int32_t,
                          Task*) -> std::int32_t {
        if (e == DownloadEvent::SameNameFile) return 2;
        if (e == DownloadEvent::TaskFinished) {
            std::lock_guard lock(mu);
            done = GetDoneLength64(download);
            total = GetTotalLength64(download);
            finished = true;
            ended.notify_all();
        }
        return 0;
    };
    const auto started = Clock::now();
    if (!AddTask(download, p)) return -1;
    std::unique_lock lock(mu);
    ended.wait(lock, [&] { return finished; });
    const double seconds = SecondsSince(started);
    length = total;
    return total > 0 && done == total ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median seconds of one state write for a file of length bytes, half of it
// missing in many spans (the largest state a run writes), beside out; while
// busy() holds, or writes times.
template <typename Busy>
double StateWriteSeconds(const std::string& out, std::int64_t length, int writes, Busy busy) {
    std::vector<PartSpan> missing;
    const std::int64_t step = std::max<std::int64_t>(length / 64, 2);
    for (std::int64_t at = 0; at + step / 2 < length; at += step)
        missing.push_back({at + step / 4, at + step / 4 + step / 2});
    const std::string bytes = EncodeControlFile(StateOfMissing(length, std::move(missing)));
    const Text path = out + ".aria2";
    std::vector<double> seconds;
    for (int i = 0; i < writes || busy(); ++i) {
        const auto started = Clock::now();
        Text why;
        if (!ReplaceStateFile(path, bytes, why)) {
            std::fprintf(stderr, "a state write failed: %s\n", why.c_str());
            return -1;
        }
        seconds.push_back(SecondsSince(started));
        if (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RemoveStateFile(path);
    return Median(std::move(seconds));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: state_cost URL OUTPUT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    std::vector<double> with, without;
    std::int64_t length = 0;
    for (int i = 0; i < rounds; ++i) {
        const double a = Fetch(argv[1], argv[2], false, length);
        const double b = Fetch(argv[1], argv[2], true, length);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a download failed\n");
            return 1;
        }
        without.push_back(a);
        with.push_back(b);
    }
    const auto [withLow, withHigh] = std::minmax_element(with.begin(), with.end());
    const auto [noLow, noHigh] = std::minmax_element(without.begin(), without.end());
    std::printf(
        "whole runs (%d each, alternating): state kept %.3f s median (%.3f to %.3f), not kept "
        "%.3f s (%.3f to %.3f); kept against not kept %+.2f%%\n",
        rounds, Median(with), *withLow, *withHigh, Median(without), *noLow, *noHigh,
        (Median(with) / Median(without) - 1) * 100);
    // The writes beside a download of the same file into a file of its own,
    // whose dirty pages the flush may have to wait for.
    const std::string other = std::string(argv[2]) + ".other";
    std::atomic<bool> fetching = true;
    std::thread download([&] {
        std::int64_t ignored = 0;
        Fetch(argv[1], other, false, ignored);
        fetching = false;
    });
    const double busy = StateWriteSeconds(argv[2], length, 1, [&] { return fetching.load(); });
    download.join();
    std::remove(other.c_str());
    const double idle = StateWriteSeconds(argv[2], length, 200, [] { return false; });
    const auto share = [](double seconds) {
        return seconds * 1000 / static_cast<double>(kStateSaveIntervalMs) * 100;
    };
    if (busy >= 0 && idle >= 0)
        std::printf(
            "one state write: %.3f ms median beside a running download, %.3f ms idle (200 "
            "writes); written once every %lld ms of progress, it takes %.3f%% (%.3f%% idle) of "
            "a run's time\n",
            busy * 1000, idle * 1000, static_cast<long long>(kStateSaveIntervalMs), share(busy),
            share(idle));
    std::remove(argv[2]);
    return 0;
}
