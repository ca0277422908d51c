// Starting the keeper: this executable again, as a fresh process (a fork of
// a process that holds a display connection and threads is not safe to go
// on with), in a session of its own so that it outlives the program, with
// the text on its standard input and a pipe on which it says that it holds
// the clipboard.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "foundation/process_files.h"
#include "foundation/unique_system_handle.h"
#include "toolkit/clipboard_keeper.h"

extern char** environ;

namespace lunvexa {
namespace {

constexpr std::string_view kKeeperArgument = "--lunvexa-keep-clipboard";
constexpr std::size_t kLongestText = 16u << 20;
constexpr int kReadyWaitMs = 5000;
constexpr char kReady = 'R';

std::atomic<bool> keeperAvailable{false};

struct Pipe {
    UniqueFd read, write;
    static bool Open(Pipe& pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        pipe.read.reset(ends[0]);
        pipe.write.reset(ends[1]);
        return true;
    }
};

using SpawnActions = UniqueInPlace<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                   posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    UniqueInPlace<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The executable's own path, or the kernel's link to it when it has been
// replaced on disk meanwhile (an update).
std::string OwnExecutable() {
    const std::string found = ExecutablePath();
    if (found.empty() || found.ends_with(" (deleted)") || access(found.c_str(), X_OK) != 0)
        return "/proc/self/exe";
    return found;
}

bool WaitForReady(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int shown;
    while ((shown = poll(&watched, 1, kReadyWaitMs)) < 0 && errno == EINTR) {
    }
    char said = 0;
    return shown == 1 && read(fd, &said, 1) == 1 && said == kReady;
}

// Standard input to its end, at most kLongestText bytes; false past that.
bool ReadStandardInput(std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (text.size() + static_cast<std::size_t>(n) > kLongestText) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The program that started the keeper waits for this; the keeper's output
// goes nowhere afterwards, so that no reader of it waits on the keeper.
void SayReady() {
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, &kReady, 1);
    const UniqueFd nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nowhere) dup2(nowhere.get(), STDOUT_FILENO);
}

}  // namespace

std::optional<int> KeepClipboardIfAsked(int argc, char** argv) {
    if (argc == 2 && argv[1] == kKeeperArgument) {
        std::string text;
        if (!ReadStandardInput(text)) return 1;
        return ServeClipboard(text, SayReady);
    }
    keeperAvailable = true;
    return std::nullopt;
}

bool ClipboardKeeperAvailable() { return keeperAvailable; }

bool StartClipboardKeeper(std::string_view utf8) {
    Pipe input, ready;
    if (utf8.size() > kLongestText || !Pipe::Open(input) || !Pipe::Open(ready)) return false;
    SpawnActions files;
    SpawnAttributes attributes;
    if (!files || !attributes) return false;
    posix_spawn_file_actions_adddup2(files.get(), input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(files.get(), ready.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(files.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours lives on in it: no socket, no locked file.
    posix_spawn_file_actions_addclosefrom_np(files.get(), STDERR_FILENO + 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string executable = OwnExecutable();
    std::string argument(kKeeperArgument);
    char* arguments[] = {const_cast<char*>(executable.c_str()), argument.data(), nullptr};
    pid_t keeper = 0;
    if (posix_spawn(&keeper, executable.c_str(), files.get(), attributes.get(), arguments,
                    environ) != 0)
        return false;
    input.read.reset();
    ready.write.reset();
    // A keeper that died early must not end this program with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (!WriteAll(input.write.get(), utf8)) return false;
    input.write.reset();
    return WaitForReady(ready.read.get());
}

}  // namespace lunvexa
