// lunvexa-get [-q] [-c CONNECTIONS] [--tries N] [-o FILE|FOLDER] [--force] [--ca-file FILE]
// URL|SHARE LUNVEXA_CA_FILE names a CA file when --ca-file is not given.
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
#include "command_line/login_choice.h"
#include "command_line/resolve_command.h"
#include "command_line/stop_request.h"
#include "command_line/terminal_text.h"
#include "command_line/terminal_width.h"
#include "resolve/download_agent.h"
#include "resolve/login_cookie.h"
#include "resolve/service_hosts.h"
#include "resolve/share_resolution.h"
#include "transfer/digest.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/progress_line.h"

namespace {

using namespace lunvexa;
using Clock = std::chrono::steady_clock;

// An address that worked and then stopped is resolved again each time the
// file grew meanwhile, within a bound against a service that plays games.
constexpr int kMostHeals = 100;

struct Outcome {
    std::mutex mu;
    std::condition_variable ended;
    bool finished = false;
    bool sizeKnown = false;  // a total of 0 is then an empty file, not an unknown length
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::int32_t refusal = 0;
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

// What goes to standard error while a file downloads: a bar that fits the
// terminal, plain lines at most once a second elsewhere, nothing with -q;
// notices between them on lines of their own.
class Screen {
  public:
    explicit Screen(bool quiet) : quiet_(quiet), terminal_(IsTerminal(stderr)) {}

    bool Terminal() const { return terminal_; }

    void Progress(const ProgressFigures& f) {
        if (quiet_) return;
        std::lock_guard lock(mu_);
        if (terminal_) {
            const int columns = StderrColumns();
            // One column short of the edge: a line that fills it would wrap.
            const int width = columns > 1 ? columns - 1 : 79;
            std::string line = ProgressBarLine(f, width);
            if (line.size() > static_cast<std::size_t>(width))
                line.resize(static_cast<std::size_t>(width));
            const std::size_t shown = line.size();
            if (shown < shown_) line.append(std::min<std::size_t>(shown_, width) - shown, ' ');
            std::fprintf(stderr, "\r%s", line.c_str());
            shown_ = shown;
        } else if (Clock::now() - lastPlain_ >= std::chrono::seconds(1)) {
            lastPlain_ = Clock::now();
            std::fprintf(stderr, "%s\n", ProgressPlainLine(f).c_str());
        }
        std::fflush(stderr);
    }

    void Notice(const std::string& text) {
        if (quiet_) return;
        std::lock_guard lock(mu_);
        ClearLine();
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

    // Leaves the bar's line for what comes next.
    void EndProgress() {
        std::lock_guard lock(mu_);
        if (terminal_ && shown_ > 0) std::fputc('\n', stderr);
        shown_ = 0;
    }

  private:
    void ClearLine() {
        if (!terminal_ || shown_ == 0) return;
        std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
        shown_ = 0;
    }

    std::mutex mu_;
    bool quiet_;
    bool terminal_;
    std::size_t shown_ = 0;
    Clock::time_point lastPlain_ = Clock::now();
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
    std::string shownAs;  // how failures name it; the address when empty
};

enum class FileEnd { Done, Failed, Stopped };

struct FileResult {
    FileEnd end = FileEnd::Failed;
    Text savedAs;
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::int32_t refusal = 0;  // the HTTP status the address was refused with
    std::string why;           // of a failure
    bool kept = false;         // the state is kept to continue from
};

// One download with its progress on standard error.
FileResult Download1(const FileJob& job, const GetOptions& options, Screen& screen) {
    // The engine's callbacks use the outcome until the download, ended first, has stopped them.
    Outcome outcome;
    Download download;
    TaskParam p;
    p.address = job.address;
    p.savePath = job.savePath;
    p.referer = job.referer;
    // The storage hosts refuse their addresses to any other agent.
    p.userAgent = DownloadAgent();
    p.connections = options.connections;
    p.stopWait = 1000;
    p.caFile = job.caFile;
    p.keepState = true;
    p.tries = options.tries;
    p.lengthOptional = true;
    const char* fromEnvironment = std::getenv("LUNVEXA_CA_FILE");
    if (p.caFile.empty() && fromEnvironment) p.caFile = fromEnvironment;
    p.statusCallback = [&](const Text& text) {
        std::lock_guard lock(outcome.mu);
        outcome.statuses.push_back(text);
        if (outcome.statuses.size() > 4) outcome.statuses.pop_front();
    };
    p.noticeCallback = [&](const Text& text) { screen.Notice(ForTerminal(text)); };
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
            outcome.refusal = TaskRefusal(task);
            outcome.finished = true;
            outcome.ended.notify_all();
        }
        return 0;
    };
    FileResult result;
    if (!AddTask(download, p)) {
        result.why = "only http:// and https://host/path addresses are supported";
        return result;
    }

    const auto started = Clock::now();
    SpeedMeter meter;
    bool stopAsked = false;
    // A signal cannot wake the wait, so it is short: a stop is seen within
    // kStopLatency, while the progress line changes only every redraw period.
    constexpr auto kStopLatency = std::chrono::milliseconds(20);
    const auto redrawPeriod = std::chrono::milliseconds(screen.Terminal() ? 200 : 250);
    auto nextRedraw = started + redrawPeriod;
    std::unique_lock lock(outcome.mu);
    while (!outcome.ended.wait_for(lock, kStopLatency, [&] { return outcome.finished; })) {
        lock.unlock();
        if (StopRequested() && !stopAsked) {
            stopAsked = true;
            StopDownload(download);
        }
        if (const auto now = Clock::now(); now >= nextRedraw) {
            nextRedraw = now + redrawPeriod;
            ProgressFigures f{GetDoneLength64(download), GetTotalLength64(download), 0};
            f.bytesPerSecond = meter.Update(f.done);
            screen.Progress(f);
        }
        lock.lock();
    }
    screen.EndProgress();
    result.savedAs = outcome.savedAs;
    result.done = outcome.done;
    result.total = outcome.total;
    result.refusal = outcome.refusal;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const bool whole = outcome.sizeKnown && outcome.done == outcome.total;
    const bool kept = !result.savedAs.empty() && HasKeptState(result.savedAs);

    if (whole && !StopRequested()) {
        result.end = FileEnd::Done;
        screen.Notice("saved " + ForTerminal(outcome.savedAs) + " (" +
                      std::to_string(outcome.total) + " bytes) in " +
                      std::to_string(static_cast<int>(seconds * 10) / 10) + "." +
                      std::to_string(static_cast<int>(seconds * 10) % 10) + " s");
        return result;
    }
    const std::string shown = job.shownAs.empty() ? job.address : job.shownAs;
    if (StopRequested()) {
        result.end = FileEnd::Stopped;
        if (kept)
            std::fprintf(
                stderr, "stopped at %lld of %lld bytes; run the same command again to continue\n",
                static_cast<long long>(outcome.done), static_cast<long long>(outcome.total));
        else
            std::fprintf(stderr, "stopped at %lld bytes of %s; nothing is kept to continue from\n",
                         static_cast<long long>(outcome.done), shown.c_str());
        return result;
    }
    result.why =
        outcome.statuses.empty() ? "the download did not complete" : outcome.statuses.back();
    result.kept = kept;
    return result;
}

void ReportFailure(const FileJob& job, const FileResult& got) {
    const std::string shown = job.shownAs.empty() ? job.address : job.shownAs;
    std::fprintf(stderr, "lunvexa-get: download of %s failed: %s\n", shown.c_str(),
                 ForTerminal(got.why).c_str());
    if (got.kept)
        std::fprintf(stderr,
                     "lunvexa-get: %lld of %lld bytes are kept with %s; run the same command "
                     "again to continue\n",
                     static_cast<long long>(got.done), static_cast<long long>(got.total),
                     ForTerminal(KeptStatePath(got.savedAs)).c_str());
}

// A whole file checked against what the listing says of it (a size of 0 is
// taken as not given). The file is never removed for a doubtful digest: it
// stays, with its state, for the person to judge.
bool CheckedAgainstListing(const FileResult& got, std::uint64_t listedSize, const Text& md5,
                           Screen& screen) {
    const Text shown = ForTerminal(got.savedAs);
    if (listedSize > 0 && static_cast<std::uint64_t>(got.total) != listedSize) {
        std::fprintf(stderr,
                     "lunvexa-get: %s holds %lld bytes but the share lists %llu; it is kept "
                     "as it is\n",
                     shown.c_str(), static_cast<long long>(got.total),
                     static_cast<unsigned long long>(listedSize));
        return false;
    }
    if (md5.empty()) return true;
    screen.Notice("checking the md5 of " + shown);
    Text why;
    const std::optional<std::string> actual = FileDigestHex(DigestKind::Md5, got.savedAs, why);
    if (!actual) {
        std::fprintf(stderr, "lunvexa-get: cannot check the md5 of %s: %s\n", shown.c_str(),
                     ForTerminal(why).c_str());
        return false;
    }
    if (*actual == md5) return true;
    std::fprintf(stderr,
                 "lunvexa-get: the md5 of %s is %s, the share lists %s; the file is kept (the "
                 "service's listed md5 is sometimes wrong), and so is %s: check it, or download "
                 "it again with --force\n",
                 shown.c_str(), actual->c_str(), md5.c_str(),
                 ForTerminal(KeptStatePath(got.savedAs)).c_str());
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

// The share's folders below folder, made where missing; nothing when one of
// them is a link or not a folder.
std::optional<Text> MakeFolders(const Text& folder, const std::vector<Text>& folders,
                                Text& refusedAt) {
    Text at = folder;
    for (const Text& name : folders) {
        at = InFolder(at, name);
        const CreateResult made = MakePlainFolder(at);
        if (made == CreateResult::Created || made == CreateResult::Exists) continue;
        refusedAt = at;
        return std::nullopt;
    }
    return at;
}

// The file of a fresh resolution that is the one listed as `file`.
const ResolvedFile* SameFile(const ShareResolution& fresh, const ResolvedFile& file) {
    for (const ResolvedFile& other : fresh.files) {
        if (!file.fsId.empty() ? other.fsId == file.fsId : other.path == file.path)
            return IsPlainHttpAddress(other.address) ? &other : nullptr;
    }
    return nullptr;
}

// One file of a share, its address resolved again when it stops working.
FileResult DownloadShareFile(const GetOptions& options, const Text& pasted,
                             const ShareResolution& resolution, const ResolvedFile& file,
                             FileJob job, Screen& screen) {
    FileResult got = Download1(job, options, screen);
    std::int64_t grownTo = -1;
    for (int heals = 0; heals < kMostHeals && got.end == FileEnd::Failed; ++heals) {
        const bool expired = got.refusal == 403 || got.refusal == 404 || got.refusal == 410;
        // Only an address that once served: a file refused from the start
        // would be refused again.
        if (!expired || got.done <= grownTo || got.total == 0) break;
        grownTo = got.done;
        screen.Notice("the address of " + job.shownAs + " stopped working (the server answered " +
                      std::to_string(got.refusal) + "); resolving the share again");
        const ShareResolution fresh = ResolveShare(pasted);
        const ResolvedFile* again = SameFile(fresh, file);
        if (!again) {
            std::fprintf(stderr, "lunvexa-get: the share gave no new address for %s\n",
                         job.shownAs.c_str());
            break;
        }
        job.address = again->address;
        job.referer = fresh.referer.empty() ? resolution.referer : fresh.referer;
        job.sameName = SameName::Leave;
        got = Download1(job, options, screen);
    }
    if (got.end == FileEnd::Failed) ReportFailure(job, got);
    return got;
}

// Every file of the share into the folder, in the share's tree; the exit status.
int DownloadShare(const GetOptions& options, const Text& pasted, Screen& screen) {
    if (!options.output.empty()) {
        std::error_code error;
        const std::filesystem::path out(options.output);
        if (!std::filesystem::is_directory(out, error) &&
            !std::filesystem::create_directories(out, error)) {
            std::fprintf(stderr,
                         "lunvexa-get: -o names the folder a share goes into; %s is none%s\n",
                         options.output.c_str(),
                         error ? (" and cannot be made: " + error.message()).c_str() : "");
            return kExitUsage;
        }
    }
    const ShareResolution resolution = ResolveShare(pasted);
    bool allDone = resolution.Succeeded();
    bool checkFailed = false;
    if (!allDone) {
        std::fprintf(stderr, "lunvexa-get: %s: %s (failed at %s",
                     GbkForTerminal(FromTerminal(options.target)).c_str(),
                     GbkForTerminal(FailureText(resolution)).c_str(), StepText(resolution.step));
        if (!resolution.reason.empty())
            std::fprintf(stderr, ": %s", GbkForTerminal(resolution.reason).c_str());
        std::fputs(")\n", stderr);
        if (WantsLogin(resolution)) std::fprintf(stderr, "lunvexa-get: %s\n", kSignInHint);
    }
    const std::size_t count = resolution.files.size();
    const Text folder = Utf8PathFromSystem(options.output);
    // The files this run wrote, by identity: a later file of the share that
    // meets one of them under any spelling of its name takes another name.
    std::set<FileIdentity> written;
    for (std::size_t i = 0; i < count && !StopRequested(); ++i) {
        const ResolvedFile& file = resolution.files[i];
        const Text shownName = GbkForTerminal(file.name);
        const auto name = SafeFileName(GbkToUtf8(file.name), kLocalNameRules);
        const auto folders = SafeFolders(GbkToUtf8(file.path), kLocalNameRules);
        if (!name || !folders || !IsPlainHttpAddress(file.address)) {
            std::fprintf(stderr, "lunvexa-get: \"%s\" is left out: %s\n", shownName.c_str(),
                         !name      ? "it cannot be a file name"
                         : !folders ? "its folder cannot be a path here"
                                    : "the service gave no plain address");
            allDone = false;
            continue;
        }
        Text refusedAt;
        const std::optional<Text> into = MakeFolders(folder, *folders, refusedAt);
        if (!into) {
            std::fprintf(stderr,
                         "lunvexa-get: \"%s\" is left out: %s is a link or not a folder, or "
                         "cannot be made\n",
                         shownName.c_str(), ForTerminal(refusedAt).c_str());
            allDone = false;
            continue;
        }
        const Text path = InFolder(*into, *name);
        const Text shownPath =
            ForTerminal(path.substr(folder.empty() ? 0 : InFolder(folder, "").size()));
        screen.Notice("file " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                      shownPath + " (" + std::to_string(file.size) + " bytes)");
        // Two files of one share may have one name (in another case where
        // names ignore case): the later one never replaces the earlier.
        const std::optional<FileIdentity> existing = IdentityOf(path);
        const bool takenNow = existing && written.count(*existing) > 0;
        // A file left unfinished carries its state beside it and goes on;
        // --force begins it again.
        const bool unfinished = !takenNow && HasKeptState(path);
        if (options.force && unfinished) ForgetKeptState(path);
        if (!takenNow && !options.force && !unfinished && ExistingFileSize(path)) {
            std::fprintf(stderr, "lunvexa-get: %s exists; --force overwrites it\n",
                         shownPath.c_str());
            allDone = false;
            continue;
        }
        FileJob job{file.address,
                    path,
                    resolution.referer,
                    options.caFile,
                    takenNow        ? SameName::OtherName
                    : options.force ? SameName::Overwrite
                                    : SameName::Leave,
                    shownPath};
        const FileResult got = DownloadShareFile(options, pasted, resolution, file, job, screen);
        if (const auto identity = got.savedAs.empty() ? std::nullopt : IdentityOf(got.savedAs))
            written.insert(*identity);
        if (got.end == FileEnd::Stopped) return kExitStopped;
        if (got.end != FileEnd::Done) {
            allDone = false;
            continue;
        }
        if (!CheckedAgainstListing(got, file.size, file.md5, screen)) {
            checkFailed = true;
            continue;
        }
        ForgetKeptState(got.savedAs);
    }
    if (StopRequested()) return kExitStopped;
    if (checkFailed) return kExitCheckFailed;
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
    const AgentChoice agent = ChooseDownloadAgent(o.userAgent);
    const Text hostFault = HostSettingFault();
    if (!agent.agent || !hostFault.empty()) {
        std::fprintf(stderr, "lunvexa-get: %s\n%s",
                     agent.agent ? hostFault.c_str() : agent.why.c_str(), kGetUsage);
        return kExitUsage;
    }
    UseDownloadAgent(*agent.agent);
    const LoginChoice login = ChooseLoginCookie(o.cookieFile, std::getenv(kCookieFileVariable));
    if (!login.refusal.empty()) {
        std::fprintf(stderr, "lunvexa-get: %s\n", login.refusal.c_str());
        return kExitUsage;
    }
    UseLoginCookie(login.cookie);
    CatchStopRequests();
    Screen screen(o.quiet);
    const Text pasted = FromTerminal(o.target);
    int status = kExitSomeFailed;
    if (ParsePastedShare(pasted)) {
        status = DownloadShare(o, pasted, screen);
    } else {
        // An explicit -o name is overwritten; a name taken from the address is
        // left alone and another one chosen, unless --force. A file left
        // unfinished goes on either way, unless --force.
        const bool explicitName = !o.output.empty();
        FileJob job{o.target,
                    explicitName
                        ? Utf8PathFromSystem(o.output)
                        : FileNameFromAddress(o.target, kLocalNameRules).value_or("index.html"),
                    {},
                    o.caFile,
                    explicitName || o.force ? SameName::Overwrite : SameName::OtherName,
                    {}};
        if (o.force) ForgetKeptState(job.savePath);
        const FileResult got = Download1(job, o, screen);
        if (got.end == FileEnd::Failed) ReportFailure(job, got);
        status = got.end == FileEnd::Stopped ? kExitStopped
                 : got.end == FileEnd::Done  ? kExitDone
                                             : kExitSomeFailed;
        if (got.end == FileEnd::Done) ForgetKeptState(got.savedAs);
    }
    StopHandled();
    return status;
}
