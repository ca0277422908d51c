// The handles of files, processes and threads as each system lends them, and
// the open file as it hands one out.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "foundation/unique_handle.h"

namespace lunvexa {

#ifdef _WIN32

// Handles that the system reports missing as null: threads, processes, events.
struct KernelHandlePolicy {
    static HANDLE Invalid() noexcept { return nullptr; }
    static bool Close(HANDLE handle) noexcept { return CloseHandle(handle) != FALSE; }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandlePolicy>;

// Handles that the system reports missing as INVALID_HANDLE_VALUE: files and snapshots.
struct FileHandlePolicy {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE handle) noexcept { return CloseHandle(handle) != FALSE; }
};
using UniqueFileHandle = UniqueHandle<HANDLE, FileHandlePolicy>;

using UniqueFile = UniqueFileHandle;

#else

struct FileDescriptorPolicy {
    static int Invalid() noexcept { return -1; }
    static bool Close(int fd) noexcept { return ::close(fd) == 0; }
};
using UniqueFd = UniqueHandle<int, FileDescriptorPolicy>;

using UniqueFile = UniqueFd;

#endif

}  // namespace lunvexa
