// A reply that a recording server's script holds back until the test lets it
// go: a network wait that lasts as long as the test wants, and tells whether
// it was still going on when the test ended it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "testing/recording_server.h"

namespace lunvexa::testing {

class HeldReply {
  public:
    // guard: how long the script holds at most, so that a client that waits
    // for it cannot hang the test.
    explicit HeldReply(std::chrono::seconds guard) : guard_(guard) {}
    ~HeldReply() { Release(); }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    // Called from the server's script: returns the reply once let go.
    Reply Hold(Reply reply) {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, guard_, [this] { return released_; });
        holding_ = false;
        return reply;
    }

    // Whether the server holds the reply now.
    bool Held() {
        std::lock_guard lock(mutex_);
        return holding_;
    }

    // Lets the reply go; true when the server still held it (its guard had
    // not run out).
    bool Release() {
        std::lock_guard lock(mutex_);
        const bool held = holding_;
        released_ = true;
        changed_.notify_all();
        return held;
    }

  private:
    const std::chrono::seconds guard_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
};

}  // namespace lunvexa::testing
