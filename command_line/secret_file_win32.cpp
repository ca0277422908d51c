#include <windows.h>

#include <string>

#include "command_line/secret_file.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

constexpr DWORD kMostSecretFileBytes = 64 * 1024;

}  // namespace

// Who may read the file is its access list's word; a file in the user's
// profile, where one keeps such a file, is the user's alone by default.
SecretFileRead ReadSecretFile(const Text& path) {
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {{}, "cannot open " + path + ": system error " + std::to_string(GetLastError())};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {{}, path + " is not a regular file"};
    // Room for the most a secret may hold, so that no growth leaves a copy behind.
    WipedText contents;
    contents.get().reserve(kMostSecretFileBytes + 4096);
    WipedBlock<4096> block;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block.bytes, sizeof block.bytes, &got, nullptr))
            return {{}, "cannot read " + path + ": system error " + std::to_string(GetLastError())};
        if (got == 0) break;
        contents.get().append(block.bytes, got);
        if (contents.get().size() > kMostSecretFileBytes)
            return {{}, path + " is too long for a secret"};
    }
    return {std::move(contents), {}};
}

}  // namespace lunvexa
