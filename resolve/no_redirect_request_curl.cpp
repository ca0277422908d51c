// libcurl without its cookie engine and without following redirects. Only
// the headers are wanted: the body is refused as soon as it starts, but for
// a refusal's first bytes, which say why.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "foundation/server_wait.h"
#include "foundation/web_address.h"
#include "net/curl_handles.h"
#include "net/extra_ca_curl.h"
#include "net/server_waits_curl.h"
#include "net/wire_headers.h"
#include "resolve/download_agent.h"
#include "resolve/no_redirect_request.h"

namespace lunvexa {
namespace {

struct Reply {
    Text location;
    bool seen = false;
    int status = 0;
    Text refusal;
};

std::string_view TrimHeaderValue(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() &&
           (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {  // an interim reply may come first
        *reply = Reply{};
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos && line.size() >= blank + 4) {
            int status = 0;
            for (std::size_t i = blank + 1; i < blank + 4; ++i) {
                if (line[i] < '0' || line[i] > '9') return size * count;
                status = status * 10 + (line[i] - '0');
            }
            reply->status = status;
        }
    } else if (!reply->seen && StartsWithNoCase(line, "Location:")) {
        reply->location = Text(TrimHeaderValue(line.substr(9)));
        reply->seen = true;
    }
    return size * count;
}

// A refusal's first bytes are kept; any other body ends the transfer.
std::size_t KeepRefusal(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    if (reply->status < 400) return 0;
    const std::size_t room = kRefusalBodyLimit - reply->refusal.size();
    reply->refusal.append(data, std::min(room, size * count));
    return reply->refusal.size() < kRefusalBodyLimit ? size * count : 0;
}

bool AppendHeader(CurlList& list, const Text& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace

NoRedirectReply NoRedirectRequest(const Text& url, const Text& cookie, const Text& referer,
                                  std::chrono::milliseconds limit) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Refused alike on every build: what the portable parser takes is asked for.
    if (url.empty() || !IsRequestLineSafe(url) || !ParseWebAddress(url)) return {};
    std::string extraCa;  // outlives the transfer that refers to it
    CurlEasy easy(curl_easy_init());
    if (!easy) return {};

    // The lines and their order of the Windows build's request object, save
    // Host, which libcurl always puts first. A value that would break its
    // line refuses the request.
    CurlList headers;
    bool built = true;
    const auto add = [&](std::string_view name, const Text& value) {
        const std::optional<Text> line = HeaderLine(name, value);
        built = built && line && AppendHeader(headers, *line);
    };
    if (!cookie.empty()) add("Cookie", cookie);
    if (!referer.empty()) add("Referer", referer);
    add("User-Agent", DownloadAgent());
    add("Connection", "Keep-Alive");
    built = built && AppendHeader(headers, "Accept:");
    if (!built) return {};

    Reply reply;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, KeepRefusal);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    TrustExtraCa(e, extraCa);
    // The request object's own limits: 60 s to connect, 30 s of silence.
    LimitServerWaits(e, 30);
    // A drip of header bytes keeps the silence limit away; this one ends it.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, ServerWait(limit).count())));
    const CURLcode done = curl_easy_perform(e);
    if (done == CURLE_OPERATION_TIMEDOUT)
        return {.location = {}, .timedOut = true, .status = 0, .refusal = {}};
    if (done != CURLE_OK && done != CURLE_WRITE_ERROR) return {};
    return {.location = std::move(reply.location),
            .status = reply.status,
            .refusal = std::move(reply.refusal)};
}

}  // namespace lunvexa
