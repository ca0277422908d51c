#include <windows.h>

#include "extract/large_stack.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

DWORD WINAPI RunWork(LPVOID work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

bool RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    // Only address space is reserved; pages are committed as the stack grows.
    const UniqueKernelHandle thread(CreateThread(nullptr, stackBytes, RunWork,
                                                 const_cast<std::function<void()>*>(&work),
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return false;
    WaitForSingleObject(thread.get(), INFINITE);
    return true;
}

}  // namespace lunvexa
