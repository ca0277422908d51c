/*
 * Runs a piece of work on a new POSIX thread whose stack size is set through thread attributes,
 * and blocks until that thread ends. The size is raised to PTHREAD_STACK_MIN when smaller, because
 * pthread_attr_setstacksize refuses lower values. The work goes to the thread as a pointer into
 * the caller's frame, which lives until the join.
 */
#include <pthread.h>

#include <algorithm>
#include <climits>

#include "extract/large_stack.h"
#include "foundation/unique_handle.h"

namespace lunvexa {
namespace {

using ThreadAttributes = UniqueInPlace<pthread_attr_t, pthread_attr_init, pthread_attr_destroy>;

void* RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

bool RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    ThreadAttributes attributes;
    if (!attributes.get() ||
        pthread_attr_setstacksize(attributes.get(),
                                  std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN)) != 0)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, attributes.get(), RunWork,
                       const_cast<std::function<void()>*>(&work)) != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace lunvexa
