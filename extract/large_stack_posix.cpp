#include <pthread.h>

#include <algorithm>
#include <climits>

#include "extract/large_stack.h"

namespace lunvexa {
namespace {

class ThreadAttributes {
public:
    ThreadAttributes() : ready_(pthread_attr_init(&attributes_) == 0) {}
    ~ThreadAttributes() {
        if (ready_) pthread_attr_destroy(&attributes_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    pthread_attr_t* Get() { return ready_ ? &attributes_ : nullptr; }

private:
    pthread_attr_t attributes_;
    bool ready_;
};

void* RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

bool RunWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    ThreadAttributes attributes;
    if (!attributes.Get() ||
        pthread_attr_setstacksize(attributes.Get(),
                                  std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN)) != 0)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, attributes.Get(), RunWork,
                       const_cast<std::function<void()>*>(&work)) != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace lunvexa
