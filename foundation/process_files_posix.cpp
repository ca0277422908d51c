/*
 * POSIX side of the file and process services. Programs start through fork and execvp, with a
 * close-on-exec pipe on which a failed exec writes its errno, so the parent learns of failure by
 * reading until every write end closes. Files are written owner-only without following a link.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/command_line.h"
#include "foundation/file_read_at.h"
#include "foundation/process_files.h"
#include "foundation/services.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

template <typename Call>
ssize_t WithoutInterrupts(Call call) {
    ssize_t r;
    // Retries only while a signal interrupts the call; any other result, failure included, is
    // returned.
    do r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

// In a forked child only async-signal-safe calls may run: the other threads'
// locks are inherited in whatever state they were.
[[noreturn]] void ExecChild(char* const* argv, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    // The child starts with no signal blocked and SIGPIPE at its default, whatever the program
    // set.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // Nothing of the program's is handed on; the report pipe closes on exec.
    ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    ::close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
    ::execvp(argv[0], argv);
    // errno is saved before write can change it; the parent reads these bytes as an exec failure,
    // and _exit skips the program's exit handlers.
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

Text CurrentDirectory() {
    std::vector<char> buffer(4096);
    // Doubles the buffer while the path does not fit: 4096, then 8192, then 16384.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return Text(buffer.data());
}

Text ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not terminate the text, and a result that fills the buffer may be cut short,
    // so it counts as unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return Text(buffer.data(), static_cast<std::size_t>(n));
}

bool EnterProgramFolder() {
    Text folder = ExecutablePath();
    const auto slash = folder.find_last_of('/');
    if (slash == Text::npos) return false;
    // A program directly under / enters / itself, not an empty path.
    folder.resize(slash == 0 ? 1 : slash);
    return ::chdir(folder.c_str()) == 0;
}

Text TempFolderPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute.
    Text folder = tmpdir != nullptr && tmpdir[0] == '/' ? Text(tmpdir) : Text("/tmp");
    if (folder.back() != '/') folder += '/';
    return folder;
}

bool WriteFileBytes(const Text& path, const Bytes& bytes) {
    if (path.empty()) return false;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    return WriteAll(fd.get(), bytes) && fd.close();
}

bool RunProgram(const Text& commandLine, bool wait, int) {
    TextArray arguments = SplitCommandLine(commandLine);
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    for (Text& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const UniqueFd reader(report[0]);
    UniqueFd lowWriter(report[1]);
    // Above the standard streams, which the child points at /dev/null.
    UniqueFd writer(::fcntl(lowWriter.get(), F_DUPFD_CLOEXEC, 3));
    lowWriter.reset();
    if (!writer) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Not waited for: a grandchild in a session of its own, so that it
        // outlives the program and is nobody's zombie.
        if (!wait) {
            ::setsid();
            const pid_t grandchild = ::fork();
            // The middle child exits at once, so the parent's waitpid returns quickly and its
            // status says whether the second fork worked.
            if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        }
        ExecChild(argv.data(), writer.get());
    }
    // With the parent's write end closed, the read below ends once exec closes the child's copy,
    // or returns the errno a failed exec wrote, from the grandchild too.
    writer.reset();
    int error = 0;
    const ssize_t reported =
        WithoutInterrupts([&] { return ::read(reader.get(), &error, sizeof error); });
    int status = 0;
    WithoutInterrupts([&] { return static_cast<ssize_t>(::waitpid(child, &status, 0)); });
    if (reported > 0) return false;
    // When waited for, a started program counts as success whatever its exit status; otherwise the
    // middle child must have exited with 0.
    return wait || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool FileExists(const Text& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool FolderRefusesWrites(const Text& folder) {
    // Other errors, such as a missing folder, answer false.
    return ::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

bool RemoveFile(const Text& path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::int64_t> FileSize(const Text& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n =
            WithoutInterrupts([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Bytes ReadFileAt(const Text& path, std::uint64_t offset, std::size_t count) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The file is opened anew for each call; one that cannot be opened gives nothing.
    return fd ? ReadFileAt(fd, offset, count) : Bytes();
}

}  // namespace lunvexa
