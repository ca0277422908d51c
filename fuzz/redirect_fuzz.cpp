// A redirect the download engine follows: the Location and Set-Cookie of a
// 301/302 head become the next request's line, Host, Referer and Cookie; one
// that came over TLS leads only to TLS.
#include "fuzz/fuzz_check.h"
#include "transfer/redirect.h"
#include "transfer/request.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply = AsText(data, size);
    const std::size_t length = HeadLength(reply);
    if (length == 0) return 0;
    const std::optional<ReplyHead> head = ParseReplyHead(reply.substr(0, length));
    if (!head || (head->status != 301 && head->status != 302)) return 0;

    const Redirect fromTls = ReadRedirect(*head, true);
    FUZZ_CHECK(!fromTls.to || fromTls.to->secure);
    const Redirect next = ReadRedirect(*head, false);
    if (!next.to) {
        FUZZ_CHECK(!next.refusal.empty() && !HasLineControl(next.refusal));
        return 0;
    }
    FUZZ_CHECK(next.location == head->location);
    FUZZ_CHECK(next.cookie.size() <= kMostCookieBytes && next.cookie.find(';') == Text::npos);
    if (next.to->path.size() > kMostPathBytes) return 0;
    for (const bool viaProxy : {false, true}) {
        const Text request =
            BuildRequest({*next.to, viaProxy ? 0 : 4096, next.referer, next.cookie, viaProxy});
        FUZZ_CHECK(IsWellFormedHead(request));
        FUZZ_CHECK(request.starts_with("GET "));
    }
    return 0;
}
