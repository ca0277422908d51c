// lunvexa-get [-c CONNECTIONS] [-o FILE] [--ca-file FILE] URL
// LUNVEXA_CA_FILE names a CA file when --ca-file is not given.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define IsTerminal(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define IsTerminal(f) isatty(fileno(f))
#endif

#include "update/download/engine.h"
#include "update/download/progress_line.h"

namespace {

using namespace lunvexa;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = "usage: lunvexa-get [-c CONNECTIONS] [-o FILE] [--ca-file FILE] URL\n";

struct Options {
    int connections = 5;
    std::string output;
    std::string caFile;
    std::string url;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-c" || a == "-o" || a == "--ca-file") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--ca-file") {
                o.caFile = v;
            } else if (a == "-o") {
                o.output = v;
            } else {
                char* end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                if (*end || n < 1 || n > 64) {
                    std::fprintf(stderr, "lunvexa-get: -c takes a number from 1 to 64\n");
                    return false;
                }
                o.connections = static_cast<int>(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o.url.empty()) {
            o.url = a;
        } else {
            return false;
        }
    }
    return !o.url.empty();
}

// The last segment of the address's path, without its query.
std::string NameFromUrl(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "index.html" : name;
}

struct Outcome {
    std::mutex mu;
    std::condition_variable ended;
    bool finished = false;
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::string savedAs;
    std::deque<std::string> statuses;  // the latest few, for the failure message
};

// Recent throughput over a sliding window of samples.
class SpeedMeter {
  public:
    double Update(std::int64_t done) {
        auto now = Clock::now();
        samples_.push_back({now, done});
        while (samples_.size() > 2 && now - samples_.front().at > std::chrono::seconds(3))
            samples_.pop_front();
        double seconds = std::chrono::duration<double>(now - samples_.front().at).count();
        return seconds > 0 ? static_cast<double>(done - samples_.front().done) / seconds : 0;
    }

  private:
    struct Sample {
        Clock::time_point at;
        std::int64_t done;
    };
    std::deque<Sample> samples_;
};

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // A reader that has gone (a pipe to head, a closed terminal) must not end
    // the download half-way; a failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool explicitName = !o.output.empty();
    if (!explicitName) o.output = NameFromUrl(o.url);

    Download download;
    Outcome outcome;
    TaskParam p;
    p.address = o.url;
    p.savePath = o.output;
    p.connections = o.connections;
    p.connectTimeout = 20000;
    p.sendTimeout = 20000;
    p.receiveTimeout = 20000;
    p.stopWait = 1000;
    p.receiveBlock = 20480;
    p.caFile = o.caFile;
    const char* fromEnvironment = std::getenv("LUNVEXA_CA_FILE");
    if (p.caFile.empty() && fromEnvironment) p.caFile = fromEnvironment;
    p.statusCallback = [&](const Text& text) {
        std::lock_guard lock(outcome.mu);
        outcome.statuses.push_back(text);
        if (outcome.statuses.size() > 4) outcome.statuses.pop_front();
    };
    p.eventCallback = [&](DownloadEvent e, Connection*, std::int32_t, std::int32_t,
                          Task* task) -> std::int32_t {
        // An explicit -o name is overwritten; a name taken from the address
        // is left alone and another one chosen.
        if (e == DownloadEvent::SameNameFile) return explicitName ? 2 : 0;
        if (e == DownloadEvent::TaskFinished) {
            std::lock_guard lock(outcome.mu);
            outcome.done = GetDoneLength64(download);
            outcome.total = GetTotalLength64(download);
            outcome.savedAs = TaskSavePath(task);
            outcome.finished = true;
            outcome.ended.notify_all();
        }
        return 0;
    };
    if (!AddTask(download, p)) {
        std::fprintf(
            stderr,
            "lunvexa-get: cannot download \"%s\": only http:// and https://host/path addresses are supported\n",
            o.url.c_str());
        return 1;
    }

    const bool terminal = IsTerminal(stderr);
    const auto started = Clock::now();
    auto lastPlain = started;
    SpeedMeter meter;
    std::unique_lock lock(outcome.mu);
    while (!outcome.ended.wait_for(lock, std::chrono::milliseconds(terminal ? 200 : 1000),
                                   [&] { return outcome.finished; })) {
        lock.unlock();
        ProgressFigures f{GetDoneLength64(download), GetTotalLength64(download), 0};
        f.bytesPerSecond = meter.Update(f.done);
        if (terminal) {
            std::fprintf(stderr, "\r%s", ProgressBarLine(f, 79).c_str());
        } else if (Clock::now() - lastPlain >= std::chrono::seconds(1)) {
            lastPlain = Clock::now();
            std::fprintf(stderr, "%s\n", ProgressPlainLine(f).c_str());
        }
        std::fflush(stderr);
        lock.lock();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (terminal) std::fputc('\n', stderr);

    if (outcome.total > 0 && outcome.done == outcome.total) {
        std::fprintf(stderr, "saved %s (%lld bytes) in %.1f s\n", outcome.savedAs.c_str(),
                     static_cast<long long>(outcome.total), seconds);
        return 0;
    }
    std::string why =
        outcome.statuses.empty() ? "the download did not complete" : outcome.statuses.back();
    std::fprintf(stderr, "lunvexa-get: download of %s failed: %s\n", o.url.c_str(), why.c_str());
    return 1;
}
