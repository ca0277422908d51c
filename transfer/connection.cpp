#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "transfer/chunked_body.h"
#include "transfer/direct_receive.h"
#include "transfer/exchange.h"
#include "transfer/kept_state.h"
#include "transfer/retry_pause.h"
#include "transfer/socket.h"
#include "transfer/task.h"

namespace lunvexa {
namespace {

constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::int64_t kMostDirectBytes = std::int64_t{1} << 20;
constexpr int kMostNameTries = 99;

std::atomic<int> gRetryPauseMs{kDefaultRetryPauseMs};

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class ConnectionRun {
  public:
    ConnectionRun(Task& task, Connection& self) : t_(task), c_(self), s_(task.settings) {}

    // True when the connection ended normally.
    bool Run();
    // The position up to which the file holds this connection's bytes.
    std::int64_t Position() const { return pos_ - static_cast<std::int64_t>(pendingSize_); }

  private:
    bool FetchLength();
    // keep: look for the state an earlier run kept, and continue from it.
    bool CreateFile(std::int64_t total, bool keep);
    bool ContinueFile(const Text& path, const KeptState& kept);
    // A reply without a length, read to its end over this connection.
    bool ReceiveToEnd();
    bool WriteThrough(std::string_view bytes);
    std::int32_t AskSameName(std::int64_t existing, std::int64_t total);
    bool Transfer();
    Got Open(std::int64_t from) { return OpenReply(t_, from, sock_, head_, carry_); }
    bool Pause();
    bool Flush();
    // After a broken stream: false when the connection is to end.
    bool Resume(IoStatus why);
    // Bytes moved into the file without the pending buffer.
    void Delivered(std::size_t got);
    bool Fail(const Text& why);
    void CloseStream();
    bool Stopped() const { return t_.stop.load(std::memory_order_relaxed); }

    Task& t_;
    Connection& c_;
    const Settings& s_;
    Socket sock_;
    ReplyHead head_;
    std::string carry_;     // body bytes that arrived with the head
    std::int64_t pos_ = 0;  // next file byte this connection writes
    std::int64_t partEnd_ = 0;
    std::int64_t streamAt_ = 0;  // file position of the next byte from the socket
    std::int64_t streamEnd_ = 0;
    std::int64_t total_ = 0;
    int failures_ = 0;
    std::vector<char> pending_;  // received bytes not yet in the file, ending at pos_
    std::size_t pendingSize_ = 0;
    std::vector<char> scratch_;  // bytes before pos_ that are read only to be passed over
    Pacer pacer_;
    std::unique_ptr<DirectReceiver> direct_;  // empty: the bytes go through pending_
    bool toldDirect_ = false;
    std::optional<std::vector<PartSpan>> continued_;  // the missing spans of a continued file
};

bool ConnectionRun::Fail(const Text& why) {
    t_.Status(why);
    return false;
}

void ConnectionRun::CloseStream() {
    sock_.Close();
    carry_.clear();
}

bool ConnectionRun::Pause() {
    if (s_.tries > 0) return t_.AwaitRetry(&c_);
    if (++failures_ >= kMostTries)
        return Fail("giving up after " + std::to_string(kMostTries) + " tries");
    const std::int64_t until = NowMs() + gRetryPauseMs.load();
    while (NowMs() < until) {
        if (Stopped()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !Stopped();
}

std::int32_t ConnectionRun::AskSameName(std::int64_t existing, std::int64_t total) {
    if (!s_.onEvent) return 0;
    t_.WaitDelivered();
    std::int32_t answer = 1;
    if (!t_.Invoke([&] {
            answer = s_.onEvent(DownloadEvent::SameNameFile, &c_, Clamp32(existing), Clamp32(total),
                                &t_);
        }))
        return 1;
    return answer;
}

bool ConnectionRun::ContinueFile(const Text& path, const KeptState& kept) {
    std::unique_ptr<OutputFile> file;
    const CreateResult r = OutputFile::OpenExisting(path, total_, file);
    if (r == CreateResult::Refused)
        return Fail("a link or something other than a plain file is at " + path +
                    "; it is left alone");
    if (r != CreateResult::Created) return Fail("cannot open " + path + " to continue it");
    {
        std::lock_guard lock(t_.mu);
        t_.file = std::move(file);
        t_.writtenPath = path;
    }
    continued_ = kept.missing;
    t_.done = kept.have;
    t_.Notice("continuing from " + std::to_string(kept.have) + " of " + std::to_string(total_) +
              " bytes");
    return true;
}

bool ConnectionRun::CreateFile(std::int64_t total, bool keep) {
    Text path;
    {
        std::lock_guard lock(t_.mu);
        path = t_.savePath;
    }
    bool beginAgain = false;
    if (keep) {
        const KeptState kept = FindKeptState(path, total, ValidatorDigest(head_));
        if (kept.kind == KeptState::Unreadable)
            return Fail(kept.why + "; remove it to begin the download again");
        total_ = total;
        if (kept.kind == KeptState::Continue) return ContinueFile(path, kept);
        if (kept.kind == KeptState::Changed) {
            t_.Notice(kept.why + "; beginning again");
            beginAgain = true;
        }
    }
    // The length is only the server's word: a file that cannot fit is not
    // begun, rather than filling the disk before the first byte arrives.
    if (auto free = FreeSpaceFor(path); free && *free < total)
        return Fail("not enough free space: the file needs " + std::to_string(total) + " bytes, " +
                    std::to_string(*free) + " are free where it goes");
    std::unique_ptr<OutputFile> file;
    const FileSharing sharing = s_.handOverFile ? FileSharing::Held : FileSharing::Shared;
    CreateResult r = OutputFile::Create(path, total, beginAgain, file, sharing);
    if (r == CreateResult::Exists) {
        std::int32_t answer = AskSameName(ExistingFileSize(path).value_or(0), total);
        if (answer == 0) {
            Text base = path;
            for (int n = 1; n <= kMostNameTries && r == CreateResult::Exists; ++n) {
                path = NumberedName(base, n);
                // A file of an earlier run under this name goes on rather than one more name.
                if (keep) {
                    const KeptState kept = FindKeptState(path, total, ValidatorDigest(head_));
                    if (kept.kind == KeptState::Continue) return ContinueFile(path, kept);
                }
                r = OutputFile::Create(path, total, false, file, sharing);
            }
            if (r == CreateResult::Exists) return Fail("no free name beside " + base);
        } else if (answer == 2) {
            std::lock_guard lock(t_.mu);
            path = t_.savePath;
        } else {
            return Fail("a file named " + path + " is in the way");
        }
        if (answer == 2) r = OutputFile::Create(path, total, true, file, sharing);
    }
    if (r == CreateResult::Refused)
        return Fail("a link or something other than a plain file is at " + path +
                    "; it is left alone");
    if (r != CreateResult::Created) return Fail("cannot create " + path);
    std::lock_guard lock(t_.mu);
    t_.file = std::move(file);
    t_.writtenPath = path;
    return true;
}

// The first connection asks for the whole file and learns its length.
bool ConnectionRun::FetchLength() {
    Text path;
    {
        std::lock_guard lock(t_.mu);
        path = t_.savePath;
    }
    // A file to continue needs only its length from the first reply: the
    // rest of the body would be read for nothing (and an address that serves
    // a number of bytes would spend them).
    const std::int64_t last = s_.keepState && HasKeptState(path) ? 0 : -1;
    for (;;) {
        Got got = OpenReply(t_, 0, sock_, head_, carry_, last);
        if (got == Got::Stopped || got == Got::Fatal) return false;
        if (got == Got::Reply) break;
        if (!Pause()) return false;
    }
    t_.Recovered(&c_);
    BodySpan span = ReadBodySpan(head_, 0, 0);
    if (span.kind == BodySpan::NoLength && s_.lengthOptional && head_.status == 200)
        return ReceiveToEnd();
    if (span.kind != BodySpan::Fits) return Fail("the reply does not state the file's length");
    if (!CreateFile(span.total, s_.keepState && span.total > 0)) return false;
    total_ = span.total;
    t_.total = total_;
    streamAt_ = span.from;
    streamEnd_ = span.to;
    t_.Post(DownloadEvent::SizeKnown, &c_, total_);
    // An empty file is whole once created: there are no parts to divide.
    if (total_ == 0) return true;
    PartSlot mine = continued_ ? t_.DivideMissing(&c_, *continued_) : t_.Divide(&c_, total_);
    if (s_.keepState) t_.BeginKeptState(ValidatorDigest(head_));
    pos_ = mine.next;
    partEnd_ = mine.end;
    // A continued file's first missing byte is seldom where this reply starts.
    if (pos_ != streamAt_) CloseStream();
    if (pos_ < partEnd_) t_.Post(DownloadEvent::PartStarted, &c_, pos_, partEnd_);
    return true;
}

bool ConnectionRun::WriteThrough(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!t_.file->WriteAt(pos_, bytes)) return Fail("cannot write the file");
    pos_ += static_cast<std::int64_t>(bytes.size());
    t_.Advance(&c_, pos_);
    t_.done += static_cast<std::int64_t>(bytes.size());
    t_.Post(DownloadEvent::PartProgress, &c_, pos_);
    return true;
}

bool ConnectionRun::ReceiveToEnd() {
    if (!CreateFile(0, false)) return false;
    t_.lengthless = true;
    t_.Notice("the server states no length: saving over one connection, without resume");
    const bool chunked = head_.chunked;
    ChunkedBody chunks;
    std::string decoded;
    std::vector<char> buffer(kWriteBuffer);
    for (;;) {
        if (Stopped()) return false;
        std::string_view data;
        if (!carry_.empty()) {
            data = carry_;
        } else {
            const IoResult r =
                sock_.Receive(buffer.data(), buffer.size(), s_.receiveTimeout, t_.stop);
            if (r.status == IoStatus::Stopped) return false;
            if (r.status == IoStatus::Closed && !chunked) break;
            if (r.status == IoStatus::Closed)
                return Fail("the connection closed before the end of the chunked reply");
            if (r.status == IoStatus::TimedOut) return Fail("no data within the time-out");
            if (r.status != IoStatus::Ok) return Fail("the connection broke");
            data = std::string_view(buffer.data(), r.bytes);
        }
        bool ended = false;
        if (chunked) {
            decoded.clear();
            std::size_t consumed = 0;
            const ChunkedBody::Outcome outcome = chunks.Feed(data, decoded, consumed);
            if (outcome == ChunkedBody::Outcome::Malformed)
                return Fail("the chunked reply is malformed");
            ended = outcome == ChunkedBody::Outcome::Done;
            if (!WriteThrough(decoded)) return false;
        } else if (!WriteThrough(data)) {
            return false;
        }
        carry_.clear();
        if (ended) break;
    }
    CloseStream();
    t_.lengthlessWhole = true;
    total_ = pos_;
    t_.total = pos_;
    t_.Post(DownloadEvent::SizeKnown, &c_, pos_);
    return true;
}

bool ConnectionRun::Flush() {
    if (pendingSize_ == 0) return true;
    if (!t_.file->WriteAt(Position(), std::string_view(pending_.data(), pendingSize_)))
        return Fail("cannot write the file");
    t_.Advance(&c_, pos_);
    t_.done += static_cast<std::int64_t>(pendingSize_);
    pendingSize_ = 0;
    t_.Post(DownloadEvent::PartProgress, &c_, pos_);
    return true;
}

bool ConnectionRun::Resume(IoStatus why) {
    // Keep what came and resume from there.
    CloseStream();
    if (!Flush()) return false;
    t_.Status(why == IoStatus::TimedOut ? "no data within the time-out" : "the connection broke");
    if (!Pause()) {
        t_.Release(&c_, Position());
        return false;
    }
    return true;
}

void ConnectionRun::Delivered(std::size_t got) {
    const auto n = static_cast<std::int64_t>(got);
    failures_ = 0;
    pacer_.Count(n);
    streamAt_ += n;
    pos_ += n;
    t_.Advance(&c_, pos_);
    t_.done += n;
    t_.Post(DownloadEvent::PartProgress, &c_, pos_);
}

bool ConnectionRun::Transfer() {
    pending_.resize(kWriteBuffer);
    direct_ = DirectReceiver::Make();
    for (;;) {
        if (Stopped()) {
            Flush();
            return false;
        }
        if (pos_ >= partEnd_) {
            if (!Flush()) return false;
            auto next = t_.NextPart(&c_, pos_);
            if (!next) return true;
            // The stream goes on into the next part when that part starts
            // where it stands; otherwise a new request asks for it.
            if (!(sock_.IsOpen() && next->next == pos_ && streamAt_ == pos_)) CloseStream();
            pos_ = next->next;
            partEnd_ = next->end;
            t_.Post(DownloadEvent::PartContinued, &c_, pos_, partEnd_);
            continue;
        }
        if (!sock_.IsOpen()) {
            Got got = Open(pos_);
            if (got == Got::Stopped) return false;
            if (got == Got::Fatal) {
                t_.Release(&c_, Position());
                return false;
            }
            if (got == Got::NetworkError) {
                if (!Pause()) {
                    t_.Release(&c_, Position());
                    return false;
                }
                continue;
            }
            t_.Recovered(&c_);
            BodySpan span = ReadBodySpan(head_, pos_, total_);
            if (span.kind == BodySpan::WholeFileInstead) {
                // The server does not serve ranges. Another connection
                // reading from the start will come by this part; if there is
                // none, the bytes before the part are read and passed over.
                if (t_.HandOverIfOthersWork(&c_, Position())) {
                    CloseStream();
                    t_.Status("the server ignores ranges; part handed over");
                    return true;
                }
                span.kind = BodySpan::Fits;
            }
            if (span.kind != BodySpan::Fits) {
                CloseStream();
                t_.Release(&c_, Position());
                return Fail("the reply's length disagrees with the file's");
            }
            streamAt_ = span.from;
            streamEnd_ = span.to;
        }
        // Never read across the part's end or the start of the bytes to keep.
        const bool passOver = streamAt_ < pos_;
        std::int64_t want = passOver ? pos_ - streamAt_ : partEnd_ - pos_;
        want = std::min(want, streamEnd_ - streamAt_);
        // The block size bounds what passes through the program's memory;
        // a direct move only hands pages over, and fewer larger moves cost
        // the least.
        const bool direct = direct_ && !passOver && carry_.empty() && !sock_.IsTls();
        want = std::min<std::int64_t>(want, direct ? kMostDirectBytes : s_.receiveBlock);
        if (!direct) want = std::min<std::int64_t>(want, static_cast<std::int64_t>(kWriteBuffer));
        if (s_.speedLimit > 0) {
            std::int64_t waitMs = 0;
            std::int64_t allowed =
                pacer_.Allowance(s_.speedLimit, t_.WorkingConnections(), NowMs(), &waitMs);
            if (allowed == 0) {
                if (!Flush()) return false;
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min<std::int64_t>(waitMs, 20)));
                continue;
            }
            want = std::min(want, allowed);
        }
        if (direct) {
            if (!Flush()) return false;
            const DirectMove m =
                direct_->Move(sock_.Handle(), *t_.file, pos_, static_cast<std::size_t>(want));
            if (m.outcome == DirectOutcome::Moved && !toldDirect_) {
                toldDirect_ = true;
                t_.Status("receiving straight into the file");
            }
            if (m.outcome == DirectOutcome::Refused) {
                direct_.reset();
                t_.Status("the system does not move bytes straight into this file; copying them");
            }
            if (m.outcome == DirectOutcome::Failed) {
                direct_.reset();
                CloseStream();
                t_.Release(&c_, Position());
                return Fail("cannot write the file");
            }
            if (m.bytes > 0) {
                Delivered(m.bytes);
                if (streamAt_ >= streamEnd_) CloseStream();
                continue;
            }
            if (m.outcome == DirectOutcome::Refused) continue;
            IoStatus waited = IoStatus::Closed;
            if (m.outcome == DirectOutcome::Nothing)
                waited = sock_.Wait(false, s_.receiveTimeout, t_.stop);
            if (waited == IoStatus::Ok || waited == IoStatus::Stopped) continue;
            if (!Resume(waited)) return false;
            continue;
        }
        if (passOver && scratch_.empty())
            scratch_.resize(static_cast<std::size_t>(s_.receiveBlock));
        if (!passOver && pending_.size() - pendingSize_ < static_cast<std::size_t>(want) &&
            !Flush())
            return false;
        char* into = passOver ? scratch_.data() : pending_.data() + pendingSize_;
        std::size_t got = 0;
        if (!carry_.empty()) {
            got = std::min<std::size_t>(carry_.size(), static_cast<std::size_t>(want));
            std::memcpy(into, carry_.data(), got);
            carry_.erase(0, got);
        } else {
            IoResult r = sock_.Receive(into, static_cast<std::size_t>(want), 0, t_.stop);
            if (r.status == IoStatus::TimedOut) {
                if (!Flush()) return false;
                into = passOver ? scratch_.data() : pending_.data();
                r = sock_.Receive(into, static_cast<std::size_t>(want), s_.receiveTimeout, t_.stop);
            }
            if (r.status == IoStatus::Stopped) continue;
            if (r.status != IoStatus::Ok) {
                if (!Resume(r.status)) return false;
                continue;
            }
            got = r.bytes;
            // Only bytes the file did not have yet are progress; a stream
            // that breaks off before reaching them again is a failed try.
            if (!passOver) failures_ = 0;
            pacer_.Count(static_cast<std::int64_t>(got));
        }
        streamAt_ += static_cast<std::int64_t>(got);
        if (!passOver) {
            pendingSize_ += got;
            pos_ += static_cast<std::int64_t>(got);
        }
        // A range shorter than asked for: ask again for the rest.
        if (streamAt_ >= streamEnd_) CloseStream();
    }
}

bool ConnectionRun::Run() {
    if (c_.first) return FetchLength() && Transfer();
    // Divide gave this connection its part before starting it.
    PartSlot mine = t_.Held(&c_);
    total_ = t_.total;
    pos_ = mine.next;
    partEnd_ = mine.end;
    t_.Post(DownloadEvent::PartStarted, &c_, pos_, partEnd_);
    return Transfer();
}

}  // namespace

void SetRetryPauseMs(int ms) { gRetryPauseMs = ms < 0 ? 0 : ms; }
int RetryPauseMs() { return gRetryPauseMs; }

void RunConnection(Task& task, Connection& self) {
    MarkConnectionThread(&task);
    task.Post(DownloadEvent::ConnectionStarted, &self, 0);
    ConnectionRun run(task, self);
    bool ok = run.Run();
    if (!ok) task.Release(&self, run.Position());
    task.Recovered(&self);
    task.Post(ok ? DownloadEvent::ConnectionFinished : DownloadEvent::ConnectionFailed, &self,
              run.Position());
    task.EndConnection();
}

}  // namespace lunvexa
