// What an earlier run (ours or aria2's) left beside a file, judged against
// what the server says of the file now.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "transfer/parts.h"
#include "transfer/reply.h"

namespace lunvexa {

// How often a running download's state is written while it makes progress;
// a kill loses at most this much of it.
inline constexpr std::int64_t kStateSaveIntervalMs = 2000;

struct KeptState {
    enum Kind {
        None,        // no state there: a new download
        Continue,    // go on with missing
        Changed,     // the file on the server is another one now: begin again
        Unreadable,  // a state is there but cannot be trusted: why says so
    } kind = None;
    std::vector<PartSpan> missing{};
    std::int64_t have = 0;  // bytes already in the file
    Text why{};
};

KeptState FindKeptState(const Text& path, std::int64_t total, std::string_view validatorDigest);

// A digest of the reply's ETag and Last-Modified, empty when it gives neither.
std::string ValidatorDigest(const ReplyHead& head);

}  // namespace lunvexa
