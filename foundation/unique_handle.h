// One owner for every handle the system lends: the value, the value that
// means "none", and the one call that gives it back. A type of handle is a
// close policy:
//     struct Policy { static T Invalid(); static bool Close(T); };
// where Close says whether the system closed it (a write can fail there).
// The kinds of one system sit beside their users: unique_system_handle.h,
// unique_iconv.h and the window system's unique_ui_handle.h.
#pragma once

#include <cstdio>
#include <utility>

namespace lunvexa {

template <typename T, typename Policy>
class UniqueHandle {
  public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T value) noexcept : value_(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Policy::Invalid(); }

    // The caller owns it from now on.
    T release() noexcept { return std::exchange(value_, Policy::Invalid()); }

    void reset(T value = Policy::Invalid()) noexcept {
        const T old = std::exchange(value_, value);
        if (old != Policy::Invalid() && old != value) Policy::Close(old);
    }

    // Closes now: false when the system reported the close failed. Holding
    // nothing is no failure.
    bool close() noexcept {
        const T old = release();
        return old == Policy::Invalid() || Policy::Close(old);
    }

    // For a call that hands out a handle through a pointer: what was held
    // is closed first.
    T* put() noexcept {
        reset();
        return &value_;
    }

  private:
    T value_ = Policy::Invalid();
};

// A pointer that a C function frees, null for none; the free cannot fail,
// or its failure leaves nothing to do.
template <typename T, auto Free>
struct FreedBy {
    static T* Invalid() noexcept { return nullptr; }
    static bool Close(T* value) noexcept {
        Free(value);
        return true;
    }
};

template <typename T, auto Free>
using UniquePointer = UniqueHandle<T*, FreedBy<T, Free>>;

// A structure the system sets up in place and must tear down, such as a set
// of attributes: Init and Destroy take its address, Init returns 0 when it
// succeeded. It stays where it is, so it is neither copied nor moved.
template <typename T, auto Init, auto Destroy>
class UniqueInPlace {
  public:
    UniqueInPlace() noexcept : ready_(Init(&value_) == 0) {}
    ~UniqueInPlace() {
        if (ready_) Destroy(&value_);
    }
    UniqueInPlace(const UniqueInPlace&) = delete;
    UniqueInPlace& operator=(const UniqueInPlace&) = delete;

    explicit operator bool() const noexcept { return ready_; }
    // Null when the set-up failed.
    T* get() noexcept { return ready_ ? &value_ : nullptr; }

  private:
    T value_{};
    bool ready_;
};

struct FileStreamPolicy {
    static std::FILE* Invalid() noexcept { return nullptr; }
    static bool Close(std::FILE* stream) noexcept { return std::fclose(stream) == 0; }
};
using UniqueFileStream = UniqueHandle<std::FILE*, FileStreamPolicy>;

}  // namespace lunvexa
