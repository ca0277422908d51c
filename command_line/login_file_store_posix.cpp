/*
 * Keeps the login cookie in one file under a state folder taken from XDG_STATE_HOME or HOME.
 * Storing makes each folder on the path and narrows the last one to the owner. It then writes the
 * cookie and a newline to a .new sibling, syncs it, renames it over the login file and syncs the
 * folder. Reading refuses a symbolic link. For reading and removing, a missing place or file means
 * no login.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command_line/login_file_store.h"
#include "command_line/secret_file.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

// Only an absolute XDG_STATE_HOME counts; otherwise an absolute HOME is used, and with neither the
// place is empty.
Text StateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return ConcatText(state, "/lunvexa");
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return ConcatText(home, "/.local/state/lunvexa");
}

// Reads errno when called, so callers build the message before the unlink that could change it.
Text Failure(const char* step, const Text& path) {
    return ConcatText(step, " ", path, ": ", std::strerror(errno));
}

// The parents as the user's umask makes them; the store's own folder the
// user's alone, whatever it was.
Text MakePrivateFolder(const Text& folder) {
    // Tries each prefix that ends before a slash, then the whole path: /a/b/lunvexa gives /a,
    // /a/b, then /a/b/lunvexa once find returns npos. EEXIST is no failure.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const Text part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Failure("cannot make the folder", part);
        if (slash == Text::npos) break;
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link put where the folder should be is refused instead
    // of followed.
    if (::lstat(folder.c_str(), &st) != 0) return Failure("cannot look at", folder);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return ConcatText(folder, " is not a folder of yours");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Failure("cannot make private", folder);
    return {};
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Text LoginFilePlace() {
    const Text folder = StateFolder();
    return folder.empty() ? Text{} : ConcatText(folder, "/login");
}

Text StoreLoginFile(const Text& cookie) {
    const Text folder = StateFolder();
    if (folder.empty()) return "neither XDG_STATE_HOME nor HOME names a folder for the login";
    if (Text fault = MakePrivateFolder(folder); !fault.empty()) return fault;
    const Text path = LoginFilePlace();
    const Text fresh = ConcatText(path, ".new");
    // A new file, whole on the disk, then renamed over the old one: a crash
    // leaves the old login or the new one, never a part.
    ::unlink(fresh.c_str());
    // O_EXCL with O_NOFOLLOW fails on anything left at the .new name, even a link, hence the
    // unlink just before.
    UniqueFd file(
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return Failure("cannot create", fresh);
    const WipedText line(ConcatText(cookie, "\n"));
    const bool written = WriteAll(file.get(), line.get()) && ::fsync(file.get()) == 0;
    if (!written || !file.close()) {
        const Text why = Failure("cannot write", fresh);
        ::unlink(fresh.c_str());
        return why;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        const Text why = Failure("cannot rename over", path);
        ::unlink(fresh.c_str());
        return why;
    }
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {};
}

StoredLogin ReadLoginFile() {
    const Text path = LoginFilePlace();
    if (path.empty()) return {};
    struct stat st {};
    // Other lstat failures go on with st zeroed, so the path is not taken for a link and
    // ReadSecretFile decides.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    if (S_ISLNK(st.st_mode)) return {std::nullopt, ConcatText(path, " is a link")};
    SecretFileRead read = ReadSecretFile(path);
    if (!read.refusal.empty()) return {std::nullopt, std::move(read.refusal)};
    return {std::move(read.contents), {}};
}

Text ForgetLoginFile(bool& removed) {
    removed = false;
    const Text path = LoginFilePlace();
    if (path.empty()) return {};
    if (::unlink(path.c_str()) == 0) {
        removed = true;
        return {};
    }
    return errno == ENOENT ? Text{} : Failure("cannot remove", path);
}

}  // namespace lunvexa
