/*
 * Windows side of the log files, each made with a protected DACL that grants the current user's
 * SID alone, built from the process token through SDDL text. Appending opens a reparse point as
 * itself and refuses a link, a folder or anything not on disk; a new file is made only with
 * CREATE_NEW. Writes go out in pieces a DWORD can count.
 */
#include <windows.h>
#include <sddl.h>

#include <string>

#include "foundation/log_file.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

using UniqueLocalMemory = UniquePointer<void, LocalFree>;

// A protected list that names the user alone, so that a file made in a
// folder others can read (C:\temp) still keeps them out.
UniqueLocalMemory UserOnlySecurity() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    // The first call, with no buffer, only reports the size needed, so its failure is expected.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    char* sidText = nullptr;
    if (!ConvertSidToStringSidA(user->User.Sid, &sidText)) return {};
    const UniqueLocalMemory ownedSidText(sidText);
    // D: starts the DACL, P protects it from inherited entries, and its one entry allows (A) full
    // file access (FA) to this SID alone.
    const std::string descriptorText = std::string("D:P(A;;FA;;;") + sidText + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            descriptorText.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    // The conversion allocates the descriptor with LocalAlloc, hence ownership by a LocalFree
    // holder.
    return UniqueLocalMemory(descriptor);
}

}  // namespace

bool AppendToLogFile(const char* path, std::string_view line) {
    const UniqueLocalMemory descriptor = UserOnlySecurity();
    if (!descriptor) return false;
    // Used only when the file is created; an existing file keeps its own security.
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the
    // attributes below then refuse, instead of its target.
    const UniqueFile file(
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or device at the name, a folder, or a link opened as itself is refused before
    // anything is written.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    while (!line.empty()) {
        // A line over 1 GiB goes out in 1 GiB pieces; a write that takes no bytes counts as
        // failure rather than looping.
        const DWORD chunk = line.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(line.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), line.data(), chunk, &written, nullptr) || written == 0)
            return false;
        line.remove_prefix(written);
    }
    return true;
}

bool WriteNewLogFile(const char* path, std::string_view bytes) {
    const UniqueLocalMemory descriptor = UserOnlySecurity();
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    // CREATE_NEW: neither a file nor a link at the name is ever opened.
    const UniqueFile file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file) return false;
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace lunvexa
