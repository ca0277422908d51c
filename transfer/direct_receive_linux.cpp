/*
 * Moves a reply's body bytes from the socket into the file through a pipe with splice: one splice
 * takes what is waiting on the socket into the pipe's write end, and a loop splices from the read
 * end into the file at the offset while holding the file's native write lock. When the file side
 * refuses, or the test switch is on, the bytes still in the pipe are read into memory and written
 * with WriteAt, and the move reports Refused. Each receiver owns one non-blocking, close-on-exec
 * pipe, made by Make and used by every Move.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "foundation/unique_system_handle.h"
#include "transfer/direct_receive.h"

namespace lunvexa {
namespace {

// Relaxed order is enough: the switch is only read once per pass of the loop, and no other data is
// published through it.
std::atomic<bool> gSimulateRefusal{false};

// These errors mean the system has no way to splice into this file, not that an I/O failed; they
// decide Refused rather than Failed.
bool Refusal(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

struct DirectReceiver::Impl {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

DirectReceiver::DirectReceiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirectReceiver::~DirectReceiver() = default;

std::unique_ptr<DirectReceiver> DirectReceiver::Make() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->readEnd.reset(ends[0]);
    impl->writeEnd.reset(ends[1]);
    // A pipe as large as one move; where the system refuses, moves are
    // only smaller.
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    return std::make_unique<DirectReceiver>(std::move(impl));
}

DirectMove DirectReceiver::Move(NativeSocket socket, OutputFile& file, std::int64_t offset,
                                std::size_t size) {
    // The pipe's capacity can make taken smaller than size; the move then covers only what fit.
    const ssize_t taken = ::splice(socket, nullptr, impl_->writeEnd.get(), nullptr, size,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    // Zero from the socket means the peer has ended the stream.
    if (taken == 0) return {DirectOutcome::Closed, 0};
    if (taken < 0) {
        // EINTR is folded into Nothing as well, so the caller simply tries again later.
        if (errno == EAGAIN || errno == EINTR) return {DirectOutcome::Nothing, 0};
        return {Refusal(errno) ? DirectOutcome::Refused : DirectOutcome::Failed, 0};
    }
    std::size_t left = static_cast<std::size_t>(taken);
    loff_t at = offset;
    {
        std::lock_guard writing(file.NativeWriteLock());
        // The lock spans the whole loop so no other writer lands between pieces; splice advances
        // at past each piece it writes.
        while (left > 0 && !gSimulateRefusal.load(std::memory_order_relaxed)) {
            const ssize_t put =
                ::splice(impl_->readEnd.get(), nullptr, file.Native(), &at, left, SPLICE_F_MOVE);
            if (put > 0) {
                left -= static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put == 0 || !Refusal(errno)) return {DirectOutcome::Failed, 0};
            // After a refusal, left bytes are still in the pipe and at is where the file stopped,
            // e.g. offset plus 16384 after one 16384-byte piece of a 65536-byte take.
            break;
        }
    }
    if (left == 0) return {DirectOutcome::Moved, static_cast<std::size_t>(taken)};
    // The bytes already out of the socket are only in the pipe now.
    std::vector<char> rest(left);
    std::size_t got = 0;
    while (got < left) {
        const ssize_t n = ::read(impl_->readEnd.get(), rest.data() + got, left - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            return {DirectOutcome::Failed, 0};
    }
    if (!file.WriteAt(at, std::string_view(rest.data(), rest.size())))
        return {DirectOutcome::Failed, 0};
    // bytes is all that left the socket, the spliced part and the rewritten rest together, so the
    // caller counts each one once.
    return {DirectOutcome::Refused, static_cast<std::size_t>(taken)};
}

void SimulateDirectReceiveRefusal(bool refuse) { gSimulateRefusal = refuse; }

}  // namespace lunvexa
