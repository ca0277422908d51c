// The cost of keeping a download's state: the engine fetches the same file
// with and without it, alternating, and prints the throughput of each.
//     state_cost URL OUTPUT [ROUNDS]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "transfer/engine.h"

namespace {

using namespace lunvexa;

// Seconds for one whole download, or a negative number when it failed.
double Fetch(const std::string& url, const std::string& out, bool keepState) {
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
    const auto started = std::chrono::steady_clock::now();
    if (!AddTask(download, p)) return -1;
    std::unique_lock lock(mu);
    ended.wait(lock, [&] { return finished; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return total > 0 && done == total ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: state_cost URL OUTPUT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    double with = 0, without = 0;
    for (int i = 0; i < rounds; ++i) {
        const double a = Fetch(argv[1], argv[2], false), b = Fetch(argv[1], argv[2], true);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a download failed\n");
            return 1;
        }
        without += a;
        with += b;
    }
    std::printf(
        "state kept: %.3f s a run, not kept: %.3f s a run (%d rounds each, alternating); "
        "throughput %+.2f%%\n",
        with / rounds, without / rounds, rounds, (without / with - 1) * 100);
    std::remove(argv[2]);
    std::remove((std::string(argv[2]) + ".aria2").c_str());
    return 0;
}
