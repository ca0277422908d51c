/*
 * Keeps the login cookie sealed by the Windows data protection calls in login.dat, in a Lunvexa
 * folder under the user's local application data. StoreLogin seals the cookie with a fixed purpose
 * text as extra entropy. It writes the sealed bytes to a .new file, flushes it and moves it over
 * login.dat with write-through. ReadStoredLogin reads the whole file, refusing more than 64 KiB,
 * and unseals it with the same purpose text, so both sides must share that text. For reading and
 * removing, a missing file or folder is no failure.
 */
#include <windows.h>
// After windows.h:
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "command_line/login_store.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

using KnownFolderText = UniquePointer<wchar_t, CoTaskMemFree>;

// Adapter with a plain function signature, so the buffers that CryptProtectData and
// CryptUnprotectData return are released with LocalFree.
void FreeLocal(BYTE* memory) { LocalFree(memory); }
using LocalBytes = UniquePointer<BYTE, FreeLocal>;

// Bound on the sealed file read back, checked after each 4096-byte block; once the collected bytes
// pass it, reading stops with a refusal.
constexpr DWORD kMostSealedBytes = 64 * 1024;

// The purpose mixed into the seal: another program's sealed data is no login of ours.
constexpr char kPurpose[] = "Lunvexa login cookie";

std::wstring StoreFolder() {
    KnownFolderText folder;
    // KF_FLAG_CREATE asks for the folder to be made if absent. A failure gives an empty path:
    // StoreLogin refuses it, while reading and removing treat it as no login.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, folder.put())))
        return {};
    return std::wstring(folder.get()) + L"\\Lunvexa";
}

std::wstring StorePath() {
    const std::wstring folder = StoreFolder();
    return folder.empty() ? std::wstring{} : folder + L"\\login.dat";
}

// Two passes: the first asks for the byte count in the ANSI code page, the second fills a buffer
// of that size; a failed count gives empty text.
Text ForMessage(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    Text text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(),
                            size, nullptr, nullptr);
    return text;
}

Text Failure(const char* step, const std::wstring& path) {
    return ConcatText(step, " ", ForMessage(path), ": system error ",
                      NumberToText(static_cast<long long>(GetLastError())));
}

DATA_BLOB Blob(const void* data, std::size_t size) {
    return {static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

}  // namespace

Text LoginStorePlace() { return ForMessage(StorePath()); }

Text StoreLogin(const Text& cookie) {
    const std::wstring folder = StoreFolder();
    if (folder.empty()) return "cannot find the local application data folder";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return Failure("cannot make the folder", folder);
    DATA_BLOB plain = Blob(cookie.data(), cookie.size());
    DATA_BLOB purpose = Blob(kPurpose, sizeof kPurpose - 1);
    DATA_BLOB sealed{};
    // CRYPTPROTECT_UI_FORBIDDEN makes sealing fail rather than show a prompt; the same flag is
    // used when unsealing.
    if (!CryptProtectData(&plain, L"Lunvexa", &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed))
        return Failure("cannot seal the login for", folder);
    const LocalBytes sealedBytes(sealed.pbData);
    const std::wstring path = StorePath();
    const std::wstring fresh = path + L".new";
    // A new file, whole on the disk, then moved over the old one.
    DeleteFileW(fresh.c_str());
    {
        // CREATE_NEW requires that no .new file exists, which is why it is deleted first. Share
        // mode 0 keeps others from opening it during the write. The inner block closes the handle
        // before MoveFileExW moves the file.
        const UniqueFile file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return Failure("cannot create", fresh);
        DWORD written = 0;
        if (!WriteFile(file.get(), sealed.pbData, sealed.cbData, &written, nullptr) ||
            written != sealed.cbData || !FlushFileBuffers(file.get())) {
            const Text why = Failure("cannot write", fresh);
            DeleteFileW(fresh.c_str());
            return why;
        }
    }
    if (!MoveFileExW(fresh.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const Text why = Failure("cannot move over", path);
        DeleteFileW(fresh.c_str());
        return why;
    }
    return {};
}

StoredLogin ReadStoredLogin() {
    const std::wstring path = StorePath();
    if (path.empty()) return {};
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A missing file or folder means nothing is stored, not a failure.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return {std::nullopt, Failure("cannot open", path)};
    }
    std::string sealed;
    char block[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block, sizeof block, &got, nullptr))
            return {std::nullopt, Failure("cannot read", path)};
        if (got == 0) break;
        sealed.append(block, got);
        if (sealed.size() > kMostSealedBytes)
            return {std::nullopt, ConcatText(ForMessage(path), " is too long for a login")};
    }
    DATA_BLOB in = Blob(sealed.data(), sealed.size());
    DATA_BLOB purpose = Blob(kPurpose, sizeof kPurpose - 1);
    DATA_BLOB plain{};
    if (!CryptUnprotectData(&in, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &plain))
        return {std::nullopt, Failure("cannot unseal", path) + "; sign in again"};
    const LocalBytes plainBytes(plain.pbData);
    // The plain bytes are copied into the cookie and the system buffer is zeroed before LocalBytes
    // frees it at return.
    Text cookie(reinterpret_cast<const char*>(plain.pbData), plain.cbData);
    SecureZeroMemory(plain.pbData, plain.cbData);
    return {WipedText(std::move(cookie)), {}};
}

Text ForgetLogin(bool& removed) {
    removed = false;
    const std::wstring path = StorePath();
    if (path.empty()) return {};
    if (DeleteFileW(path.c_str())) {
        removed = true;
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return Failure("cannot remove", path);
}

}  // namespace lunvexa
