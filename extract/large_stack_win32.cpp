#include <windows.h>

#include <memory>

#include "extract/large_stack.h"

namespace lunvexa {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

DWORD WINAPI RunWork(LPVOID work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

bool RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    // Only address space is reserved; pages are committed as the stack grows.
    std::unique_ptr<void, HandleCloser> thread(
        CreateThread(nullptr, stackBytes, RunWork, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return false;
    WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

}  // namespace lunvexa
