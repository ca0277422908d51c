// lunvexa-get [-c CONNECTIONS] [-o FILE|FOLDER] [--force] [--ca-file FILE] URL|SHARE
// LUNVEXA_CA_FILE names a CA file when --ca-file is not given.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define IsTerminal(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define IsTerminal(f) isatty(fileno(f))
#endif

#include "command_line/aria2.h"
#include "command_line/file_names.h"
#include "command_line/get_options.h"
#include "command_line/help_texts.h"
#include "command_line/resolve_command.h"
#include "command_line/terminal_text.h"
#include "resolve/share_resolution.h"
#include "update/download/engine.h"
#include "update/download/output_file.h"
#include "update/download/progress_line.h"

namespace {

using namespace lunvexa;
using Clock = std::chrono::steady_clock;

struct Outcome {
    std::mutex mu;
    std::condition_variable ended;
    bool finished = false;
    bool sizeKnown = false;  // a total of 0 is then an empty file, not an unknown length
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

// What the engine does when the save path exists: the values of its
// SameNameFile answer.
enum class SameName : std::int32_t { OtherName = 0, Leave = 1, Overwrite = 2 };

struct FileJob {
    std::string address;
    std::string savePath;
    std::string referer;
    std::string caFile;
    SameName sameName = SameName::OtherName;
};

// One download with its progress lines on standard error; true once every
// byte is in.
bool Download1(const FileJob& job, int connections, Text& savedAs) {
    // The engine's callbacks use the outcome until the download, ended first, has stopped them.
    Outcome outcome;
    Download download;
    TaskParam p;
    p.address = job.address;
    p.savePath = job.savePath;
    p.referer = job.referer;
    p.connections = connections;
    p.connectTimeout = 20000;
    p.sendTimeout = 20000;
    p.receiveTimeout = 20000;
    p.stopWait = 1000;
    p.receiveBlock = 20480;
    p.caFile = job.caFile;
    const char* fromEnvironment = std::getenv("LUNVEXA_CA_FILE");
    if (p.caFile.empty() && fromEnvironment) p.caFile = fromEnvironment;
    p.statusCallback = [&](const Text& text) {
        std::lock_guard lock(outcome.mu);
        outcome.statuses.push_back(text);
        if (outcome.statuses.size() > 4) outcome.statuses.pop_front();
    };
    p.eventCallback = [&](DownloadEvent e, Connection*, std::int32_t, std::int32_t,
                          Task* task) -> std::int32_t {
        if (e == DownloadEvent::SameNameFile) return static_cast<std::int32_t>(job.sameName);
        if (e == DownloadEvent::SizeKnown) {
            std::lock_guard lock(outcome.mu);
            outcome.sizeKnown = true;
        }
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
            "lunvexa-get: cannot download \"%s\": only http:// and https://host/path addresses are "
            "supported\n",
            job.address.c_str());
        return false;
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
    savedAs = outcome.savedAs;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (terminal) std::fputc('\n', stderr);

    if (outcome.sizeKnown && outcome.done == outcome.total) {
        std::fprintf(stderr, "saved %s (%lld bytes) in %.1f s\n",
                     ForTerminal(outcome.savedAs).c_str(), static_cast<long long>(outcome.total),
                     seconds);
        return true;
    }
    std::string why =
        outcome.statuses.empty() ? "the download did not complete" : outcome.statuses.back();
    std::fprintf(stderr, "lunvexa-get: download of %s failed: %s\n", job.address.c_str(),
                 ForTerminal(why).c_str());
    return false;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
#ifdef _WIN32
    if (last == '\\' || last == '/' || last == ':') return folder + name;
    return folder + "\\" + name;
#else
    return last == '/' ? folder + name : folder + "/" + name;
#endif
}

// Every file of the share into the folder; the exit status.
int DownloadShare(const GetOptions& options, const Text& pasted) {
    if (!options.output.empty()) {
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::path(options.output), error)) {
            std::fprintf(stderr, "lunvexa-get: -o names the folder a share goes into; %s is none\n",
                         options.output.c_str());
            return kExitUsage;
        }
    }
    const ShareResolution resolution = ResolveShare(pasted);
    bool allDone = resolution.Succeeded();
    if (!allDone) {
        std::fprintf(stderr, "lunvexa-get: %s: %s (failed at %s",
                     GbkForTerminal(FromTerminal(options.target)).c_str(),
                     GbkForTerminal(FailureText(resolution)).c_str(), StepText(resolution.step));
        if (!resolution.reason.empty())
            std::fprintf(stderr, ": %s", GbkForTerminal(resolution.reason).c_str());
        std::fputs(")\n", stderr);
    }
    const std::size_t count = resolution.files.size();
    const Text folder = Utf8PathFromSystem(options.output);
    // The files this run wrote, by identity: a later file of the share that
    // meets one of them under any spelling of its name takes another name.
    std::set<FileIdentity> written;
    for (std::size_t i = 0; i < count; ++i) {
        const ResolvedFile& file = resolution.files[i];
        const Text shownName = GbkForTerminal(file.name);
        const auto name = SafeFileName(GbkToUtf8(file.name), kLocalNameRules);
        if (!name || !IsPlainHttpAddress(file.address)) {
            std::fprintf(stderr, "lunvexa-get: \"%s\" is left out: %s\n", shownName.c_str(),
                         name ? "the service gave no plain address" : "it cannot be a file name");
            allDone = false;
            continue;
        }
        const Text path = InFolder(folder, *name);
        std::fprintf(stderr, "file %zu of %zu: %s (%llu bytes)\n", i + 1, count,
                     ForTerminal(*name).c_str(), static_cast<unsigned long long>(file.size));
        // Two files of one share may have one name (in different folders, or
        // in another case where names ignore case): the later one never
        // replaces the earlier.
        const std::optional<FileIdentity> existing = IdentityOf(path);
        const bool takenNow = existing && written.count(*existing) > 0;
        if (!takenNow && !options.force && ExistingFileSize(path)) {
            std::fprintf(stderr, "lunvexa-get: %s exists; --force overwrites it\n",
                         ForTerminal(*name).c_str());
            allDone = false;
            continue;
        }
        const FileJob job{file.address, path, resolution.referer, options.caFile,
                          takenNow        ? SameName::OtherName
                          : options.force ? SameName::Overwrite
                                          : SameName::Leave};
        Text savedAs;
        if (!Download1(job, options.connections, savedAs)) allDone = false;
        if (const auto identity = savedAs.empty() ? std::nullopt : IdentityOf(savedAs))
            written.insert(*identity);
    }
    return allDone ? kExitDone : kExitSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // A reader that has gone (a pipe to head, a closed terminal) must not end
    // the download half-way; a failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const auto parsed = ParseGetOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "lunvexa-get: %s\n%s", parsed.error.c_str(), kGetUsage);
        return kExitUsage;
    }
    const GetOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(kGetHelp, stdout);
        return kExitDone;
    }
    if (o.version) {
        std::fputs(VersionText("lunvexa-get").c_str(), stdout);
        return kExitDone;
    }
    const Text pasted = FromTerminal(o.target);
    if (ParsePastedShare(pasted)) return DownloadShare(o, pasted);

    // An explicit -o name is overwritten; a name taken from the address is
    // left alone and another one chosen, unless --force.
    const bool explicitName = !o.output.empty();
    FileJob job{o.target,
                explicitName
                    ? Utf8PathFromSystem(o.output)
                    : FileNameFromAddress(o.target, kLocalNameRules).value_or("index.html"),
                {},
                o.caFile,
                explicitName || o.force ? SameName::Overwrite : SameName::OtherName};
    Text savedAs;
    return Download1(job, o.connections, savedAs) ? kExitDone : kExitSomeFailed;
}
