// A share as people paste it (a bare address or the service's whole share
// message, with or without an extraction code, one file, several, or
// folders) resolved to the real download address of every file in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

// What a pasted text names. Exactly one of surl or (shareid, uk) is set.
struct PastedShare {
    // The share page to fetch; a bare address stays exactly as pasted (the
    // service's own hosts are then asked over https: ServicePageAddress).
    Text pageAddress;
    Text surl;  // without the leading '1' of /s/1<surl>
    Text shareid;
    Text uk;
    Text code;  // the extraction code; empty when none was given
};

// The first share address in the text with its code; nothing when there is none.
std::optional<PastedShare> ParsePastedShare(std::string_view pasted);

struct ResolvedFile {
    Text name{};  // the file's own name as the service gives it (GBK); not yet safe as a path
    std::uint64_t size = 0;
    Text path{};     // its path inside the share
    Text address{};  // the real download address
    Text dlink{};    // the service's download link the address came from
    Text fsId{};     // the service's number for the file, digits; empty when not told
    Text md5{};      // the listing's md5, plain lowercase hex; empty when not given
};

// Where a resolution stopped; Done when every file has its address.
enum class ResolveStep {
    Done,
    NotAShare,      // the text holds no share address
    Verify,         // the code could not be checked (network, reply)
    WrongCode,      // the service said the code is wrong
    CodeNeeded,     // the share is protected and no code was given
    PictureCode,    // the service asks for a picture code
    SharePage,      // the page could not be fetched or held none of the fields
    PageFormat,     // the page came but is in none of the forms the resolver reads
    ShareGone,      // the service says the share no longer exists
    ShareDownload,  // the share-download interface failed or gave no link
    FolderList,     // a folder listing failed
    TooLarge,       // more than 1,000 files or 200 listings; files holds what was found
    TooDeep,        // folders deeper than 10 levels; files holds what was found
    PlantCookie,    // the storage cookie could not be obtained
    FinalRequest,   // the last request got no usable Location
};

// The service's interface that answered with an errno.
enum class ServiceCall {
    Verify,         // /share/verify
    List,           // /share/list
    ShareDownload,  // /api/sharedownload
    Tplconfig,      // /share/tplconfig
    Storage,        // the storage host's reply to the final request
};

// What the service said when it refused: its errno, or for the storage host
// its error_code (the HTTP status when its reply names none).
struct ServiceError {
    ServiceCall call = ServiceCall::ShareDownload;
    long long code = 0;
    bool operator==(const ServiceError&) const = default;
};

struct ShareResolution {
    std::vector<ResolvedFile> files;  // in the share's order, a folder's files in the walk's order
    ResolveStep step = ResolveStep::Done;
    Text reason;  // what went wrong, for a person reading a diagnosis (errno N, the network error)
    std::optional<ServiceError> serviceError;  // when the service refused with a code

    // What the final requests sent, so that a downloader can send the same.
    Text cookie;
    Text referer;
    Text userAgent;

    bool Succeeded() const { return step == ResolveStep::Done && !files.empty(); }
};

ShareResolution ResolveShare(std::string_view pasted,
                             std::chrono::seconds timeLimit = std::chrono::seconds(60));

// The same with the clock that stamps the code check (milliseconds since
// 1970), so that a test can pin its request.
using MillisecondClock = long long (*)();
ShareResolution ResolveShare(std::string_view pasted, std::chrono::seconds timeLimit,
                             MillisecondClock clock);

// The walk's bounds: TooLarge past them.
inline constexpr int kFolderDepthLimit = 10;
inline constexpr std::size_t kShareFileLimit = 1000;
inline constexpr int kListRequestLimit = 200;

// The whole of one resolution, however many exchanges it makes: past it the
// resolution sends nothing more and stops where it is, saying it timed out.
// It passes through ServerWait, so that LUNVEXA_TEST_WAIT_LIMIT shortens it.
inline constexpr std::chrono::minutes kResolutionBudget{3};
// What one resolution keeps of names, paths, links and addresses together:
// far above 1,000 files of the longest names taken. Past it the walk stops
// as TooLarge, or an address is dropped as for a failed final request.
inline constexpr std::size_t kKeptTextLimit = 64u << 20;
// The final requests run a few at a time, each on a worker thread of its own.
inline constexpr int kFinalRequestsAtOnce = 8;

// The short text the window shows for a failed resolution: what the
// service's code means (ServiceErrorText, resolve/service_errors.h) where it
// gave one that is known, else what the step means.
Text FailureText(const ShareResolution& resolution);

}  // namespace lunvexa
