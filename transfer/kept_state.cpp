/*
 * Judges an earlier run's state file against the server's reply. FindKeptState reads NAME.aria2,
 * bounded by kMostControlFileBytes, decodes it, and compares its total, its validator digest and
 * the local file's size with what the server reports now. The result is None, Unreadable with a
 * reason, Changed with a reason, or Continue with the missing spans and the bytes already held.
 * ValidatorDigest makes the SHA-1 digest of ETag and Last-Modified that such states keep and
 * compare.
 */
#include "transfer/kept_state.h"

#include "transfer/control_file.h"
#include "transfer/digest.h"
#include "transfer/engine.h"
#include "transfer/output_file.h"
#include "transfer/state_file.h"

namespace lunvexa {

KeptState FindKeptState(const Text& path, std::int64_t total, std::string_view validatorDigest) {
    KeptState kept;
    const Text statePath = KeptStatePath(path);
    std::string bytes;
    switch (ReadStateFile(statePath, kMostControlFileBytes, bytes)) {
        case StateRead::Missing:
            return kept;
        case StateRead::Read:
            break;
        case StateRead::Refused:
            kept.kind = KeptState::Unreadable;
            kept.why = statePath + " is not a plain file";
            return kept;
        case StateRead::TooLong:
            kept.kind = KeptState::Unreadable;
            kept.why = statePath + " is too long to be a download's state";
            return kept;
        case StateRead::Failed:
            kept.kind = KeptState::Unreadable;
            kept.why = "cannot read " + statePath;
            return kept;
    }
    Text why;
    const std::optional<ControlFile> state = DecodeControlFile(bytes, why);
    if (!state) {
        kept.kind = KeptState::Unreadable;
        kept.why = statePath + " is damaged: " + why;
        return kept;
    }
    // A state without its file holds nothing to continue.
    const std::optional<std::int64_t> size = ExistingFileSize(path);
    // A state whose file is gone gives None, so the download begins anew.
    if (!size) return kept;
    // Set before the checks so each early return below reports Changed.
    kept.kind = KeptState::Changed;
    if (state->total != total) {
        kept.why = "the file on the server is " + std::to_string(total) + " bytes now, not " +
                   std::to_string(state->total);
        return kept;
    }
    // An empty digest on either side skips the check, e.g. a server that now gives neither header.
    if (!state->validatorDigest.empty() && !validatorDigest.empty() &&
        state->validatorDigest != validatorDigest) {
        kept.why = "the file on the server has changed (its ETag or Last-Modified differs)";
        return kept;
    }
    if (*size > total) {
        kept.why = "the file here is longer than the one on the server";
        return kept;
    }
    kept.kind = KeptState::Continue;
    kept.missing = MissingSpans(*state);
    kept.have = total;
    // e.g. total 1000 with [200,500) and [900,1000) missing gives 1000 - 300 - 100 = 600.
    for (const PartSpan& span : kept.missing) kept.have -= span.end - span.start;
    return kept;
}

std::string ValidatorDigest(const ReplyHead& head) {
    if (!head.etag && !head.lastModified) return {};
    // A missing header counts as empty text; a failed digest gives an empty result, which
    // FindKeptState then does not compare.
    const std::string text = "ETag: " + head.etag.value_or(Text{}) +
                             "\nLast-Modified: " + head.lastModified.value_or(Text{});
    return DigestOf(DigestKind::Sha1, text).value_or(std::string{});
}

}  // namespace lunvexa
