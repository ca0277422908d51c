#include "resolve/share_resolution.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "extract/between_marks.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_file.h"
#include "foundation/server_wait.h"
#include "net/internet_client.h"
#include "net/plain_page_fetch_within.h"
#include "net/web_access.h"
#include "resolve/download_agent.h"
#include "resolve/login_cookie.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/service_errors.h"
#include "resolve/service_hosts.h"
#include "resolve/share_page.h"
#include "resolve/share_parts.h"
#include "resolve/share_request.h"

namespace lunvexa {
namespace {

long long SystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ShareResolution Stopped(ResolveStep step, Text reason, std::vector<ResolvedFile> files = {}) {
    ShareResolution r;
    r.step = step;
    r.reason = std::move(reason);
    r.files = std::move(files);
    return r;
}

// The same, with the code the service refused with, when it gave one.
ShareResolution Stopped(ResolveStep step, Text reason, ServiceCall call,
                        std::optional<long long> code) {
    ShareResolution r = Stopped(step, std::move(reason));
    if (code) r.serviceError = ServiceError{.call = call, .code = *code};
    return r;
}

// With LUNVEXA_LOG set, a page the resolver could not read is kept beside
// the log, its secrets masked, so that its user can attach it to a report.
void KeepPageForReport(std::string_view page) {
    const char* log = std::getenv("LUNVEXA_LOG");
    if (log == nullptr || *log == '\0') return;
    const Text kept = PageWithoutSecrets(page);
    const Text stem = ConcatText(log, ".page-", NumberToText(SystemMilliseconds()));
    for (int n = 0; n < 10; ++n) {
        const Text path =
            ConcatText(stem, n == 0 ? Text{} : ConcatText("-", NumberToText(n)), ".html");
        if (WriteNewLogFile(path.c_str(), kept)) {
            AppendLogLine({"resolve", "page kept", path});
            return;
        }
    }
    AppendLogLine({"resolve", "page not kept", stem});
}

// A reply's status line of 2xx, or no status line at all (the page came).
bool IsSuccessStatusLine(std::string_view line) {
    if (line.empty()) return true;
    if (!line.starts_with("HTTP/")) return true;
    const std::size_t blank = line.find(' ');
    return blank != std::string_view::npos && blank + 1 < line.size() && line[blank + 1] == '2';
}

// The page's data in one of today's forms; nothing for a yunData.setData
// page, which its marks read: that form names its fields another way.
std::optional<TodayPage> TodayFormOf(const Text& page) {
    if (page.find("yunData.setData(") != Text::npos) return std::nullopt;
    return ReadTodayPage(page);
}

const char* StepName(ResolveStep step) {
    switch (step) {
        case ResolveStep::Done:
            return "done";
        case ResolveStep::NotAShare:
            return "not a share";
        case ResolveStep::Verify:
            return "code check";
        case ResolveStep::WrongCode:
            return "wrong code";
        case ResolveStep::CodeNeeded:
            return "code needed";
        case ResolveStep::PictureCode:
            return "picture code";
        case ResolveStep::SharePage:
            return "share page";
        case ResolveStep::PageFormat:
            return "page format";
        case ResolveStep::ShareGone:
            return "share gone";
        case ResolveStep::ShareDownload:
            return "share download";
        case ResolveStep::FolderList:
            return "folder list";
        case ResolveStep::TooLarge:
            return "too large";
        case ResolveStep::TooDeep:
            return "too deep";
        case ResolveStep::PlantCookie:
            return "plant cookie";
        case ResolveStep::FinalRequest:
            return "final request";
    }
    return "?";
}

// What the store sends the service for the visitor and a kept code.
Text StoredVisitorCookies(const Text& address) {
    Text cookies;
    for (const char* name : {"BAIDUID", "BDCLND"}) {
        const std::optional<Text> value = StoredCookieValue(address, name);
        if (value && IsPlainCookieValue(*value))
            cookies = JoinedCookies(cookies, ConcatText(name, "=", *value));
    }
    return cookies;
}

Text WithoutFragment(const Text& address) { return address.substr(0, address.find('#')); }

// A protected share asked for without its cookie sends the visitor to the
// page that asks for the code.
bool RedirectsToCodePage(const WebReply& reply) {
    if (!reply.rawHeaders) return false;
    const Text& head = *reply.rawHeaders;
    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return false;
    const std::size_t blank = head.find(' ');
    if (blank == Text::npos || head.compare(blank + 1, 1, "3") != 0) return false;
    const int at = FindText(head, "\nLocation:", 1, true);
    if (at < 0) return false;
    const Text location =
        head.substr(static_cast<std::size_t>(at),
                    head.find('\n', static_cast<std::size_t>(at)) - static_cast<std::size_t>(at));
    return location.find("/share/init") != Text::npos;
}

bool HasPageFields(const ShareFields& f) {
    return !f.sign.empty() && !f.shareid.empty() && !f.uk.empty();
}

// Why an exchange gave nothing usable: a time-out says so, whatever its body
// reads as.
Text Why(const WebReply& reply, std::string_view what, Text otherwise) {
    if (reply.status.step == WebStep::TimedOut) return ConcatText(what, " timed out");
    return otherwise.empty() ? reply.status.text : otherwise;
}

Text PlantFailure(const WebReply& planted) {
    return Why(planted, "the plant-cookie request",
               planted.status.Succeeded() ? Text("the storage host set no cookie") : Text{});
}

using Clock = std::chrono::steady_clock;

class Resolution {
  public:
    Resolution(const PastedShare& share, std::chrono::seconds timeLimit)
        : share_(share),
          exchangeLimit_(timeLimit),
          deadline_(Clock::now() + ServerWait(kResolutionBudget)) {}

    ShareResolution Public();
    ShareResolution Protected(MillisecondClock clock);

  private:
    std::chrono::milliseconds Left() const {
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()));
    }
    // A timed exchange within its own limit and what is left of the
    // resolution's; with nothing left it is not sent.
    WebReply Timed(WebRequest request, bool followRedirects = true) const;
    bool Keep(std::size_t bytes);

    ShareResolution FromPage(const Text& page, bool redirectedToCodePage, const WebStatus& fetched);
    ShareResolution FromToday(const Text& page, TodayPage today);
    ShareResolution NoForm(const Text& page, const WebStatus& fetched);
    bool FetchSign(ShareResolution& stop);
    ShareResolution Walk(std::vector<ShareEntry> entries);
    bool Add(const ShareEntry& entry, std::vector<ResolvedFile>& files, std::vector<Text>& ids,
             ShareResolution& stop);
    bool ListFolder(const std::string& path, int depth, std::vector<ResolvedFile>& files,
                    std::vector<Text>& ids, ShareResolution& stop);
    ShareResolution Download(std::vector<ResolvedFile> files, const std::vector<Text>& ids,
                             ResolveStep endStep, Text endReason);
    ShareResolution Finish(std::vector<ResolvedFile> files, const std::vector<Text>& dlinks,
                           ResolveStep endStep, Text endReason);
    void AskFinalRequests(std::vector<ResolvedFile>& files, const Text& cookie, ShareResolution& r);
    bool TakeKeptCode();

    const PastedShare& share_;
    std::chrono::milliseconds exchangeLimit_;
    Clock::time_point deadline_;
    ShareFields fields_;
    Text cookie_;  // for a protected share: BDCLND and the page's cookies
    Text extra_;
    int listRequests_ = 0;
    bool signRenewable_ = false;  // today's page: tplconfig gives a fresh sign
    bool signRenewed_ = false;    // it did so after an errno 112
    std::size_t kept_ = 0;        // bytes of names, paths, links and addresses held
};

WebReply Resolution::Timed(WebRequest request, bool followRedirects) const {
    const std::chrono::milliseconds left = Left();
    if (left.count() == 0)
        return {.address = request.address, .status = EndedAt(WebStep::TimedOut)};
    if (const Text login = LoginCookieFor(request.address); !login.empty()) {
        // A Cookie line of the caller's keeps the store's cookies out; the
        // visitor's and the kept code's come along as the store would send them.
        if (request.cookies.empty()) request.cookies = StoredVisitorCookies(request.address);
        request.cookies = JoinedCookies(login, request.cookies);
        // A redirect could carry the login to a host that must not see it.
        followRedirects = false;
    }
    return WebAccessTimed(
        request, {.timeLimit = std::min(exchangeLimit_, left), .followRedirects = followRedirects});
}

// False when the resolution holds as much as it may.
bool Resolution::Keep(std::size_t bytes) {
    if (bytes > kKeptTextLimit - kept_) return false;
    kept_ += bytes;
    return true;
}

// A single public file goes through the very requests it always has.
ShareResolution Resolution::Public() {
    WebStatus fetched;
    Text page;
    page = ToText(
        PlainPageFetchWithin(share_.pageAddress, std::min(kPlainFetchLimit, Left()), fetched));
    // Fetched again it would only take as long once more.
    if (fetched.step == WebStep::TimedOut)
        return Stopped(ResolveStep::SharePage, "the share page timed out");
    fields_ = ExtractShareFields(page);
    // A yunData.setData page is read by its marks; a page in one of today's
    // forms is read as such.
    if (std::optional<TodayPage> today = TodayFormOf(page))
        return FromToday(page, std::move(*today));
    if (!ShareFieldsArePlain(fields_))
        return Stopped(ResolveStep::SharePage, "a page value is not plain");
    const std::optional<std::vector<ShareEntry>> entries = ShareEntriesFromPage(page);
    // The page's first fs_id alone would pass a list it could not read as the whole share.
    if (!entries && page.find("\"file_list\":") != Text::npos)
        return Stopped(ResolveStep::SharePage, "the page's file list is malformed");
    const bool several =
        entries && (entries->size() > 1 || (entries->size() == 1 && (*entries)[0].isDir));
    if (several && HasPageFields(fields_)) return Walk(*entries);

    const WebReply reply = Timed({.address = ShareDownloadAddress(WebOrigin(), fields_),
                                  .verb = HttpVerb::Post,
                                  .body = ShareDownloadForm(fields_)});
    const Text dlink = DlinkFromReply(ToText(reply.body));
    const WebReply planted = Timed({.address = PlantCookieAddress(StorageOrigin())});
    const Text cookies = planted.cookies.value_or(Text{});

    if (!HasPageFields(fields_)) {
        if (PageSaysShareGone(page))
            return Stopped(ResolveStep::ShareGone, "the page says the share no longer exists");
        if (!share_.surl.empty()) {
            const WebReply probe = Timed({.address = WithoutFragment(share_.pageAddress)}, false);
            if (RedirectsToCodePage(probe))
                return Stopped(ResolveStep::CodeNeeded, "the share asks for a code");
        }
        return NoForm(page, fetched);
    }
    if (!IsPlainAddress(dlink)) {
        if (reply.status.step != WebStep::TimedOut && TakeKeptCode()) {
            ShareResolution withKeptCode = FromPage(page, false, fetched);
            if (withKeptCode.step != ResolveStep::ShareDownload) return withKeptCode;
        }
        const DownloadLinks read = ReadShareDownloadReply(ToText(reply.body));
        return Stopped(ResolveStep::ShareDownload,
                       Why(reply, "the share-download request",
                           read.errnoValue ? ConcatText("no usable dlink (", read.reason, ")")
                                           : Text("no usable dlink")),
                       ServiceCall::ShareDownload, read.errnoValue);
    }
    if (cookies.empty()) return Stopped(ResolveStep::PlantCookie, PlantFailure(planted));
    std::vector<ResolvedFile> files(1);
    ResolvedFile& file = files.front();
    if (entries && entries->size() == 1) {
        file.name = NameToGbk((*entries)[0].nameUtf8);
        file.size = (*entries)[0].size;
        file.path = NameToGbk((*entries)[0].pathUtf8);
        file.fsId = (*entries)[0].fsId;
        file.md5 = (*entries)[0].md5;
    }
    if (file.fsId.empty()) file.fsId = fields_.fs_id;
    file.dlink = dlink;
    ShareResolution r;
    r.cookie = cookies;
    r.referer = dlink;
    r.userAgent = DownloadAgent();
    AskFinalRequests(files, cookies, r);
    if (r.step == ResolveStep::Done) r.files = std::move(files);
    return r;
}

ShareResolution Resolution::Protected(MillisecondClock clock) {
    const WebReply verified =
        Timed({.address = ShareVerifyAddress(WebOrigin(), share_.surl, clock()),
               .verb = HttpVerb::Post,
               .headers = ShareVerifyHeaders(WebOrigin(), share_.surl),
               .body = ShareVerifyForm(share_.code)});
    const VerifyOutcome outcome = ReadVerifyReply(ToText(verified.body));
    // The service refuses a code for a share that needs none: such a share is read as public.
    if (outcome.step == ResolveStep::ShareGone) {
        ShareResolution asPublic = Public();
        if (asPublic.step != ResolveStep::CodeNeeded) return asPublic;
    }
    if (outcome.step != ResolveStep::Done)
        return Stopped(outcome.step,
                       Why(verified, "the code check",
                           outcome.reason.empty() ? verified.status.text : outcome.reason),
                       ServiceCall::Verify, outcome.errnoValue);
    extra_ = SekeyExtra(outcome.randsk).value_or(Text{});
    cookie_ = ConcatText("BDCLND=", outcome.randsk, ";");

    const WebReply page =
        Timed({.address = WithoutFragment(share_.pageAddress), .cookies = cookie_}, false);
    if (page.status.step == WebStep::TimedOut)
        return Stopped(ResolveStep::SharePage, "the share page timed out");
    const Text pageCookies = page.cookies.value_or(Text{});
    // Only what a Cookie line carries as it stands joins the code's cookie.
    if (pageCookies.find_first_of("\r\n\"\\") == Text::npos && pageCookies.size() <= 4096)
        cookie_ += pageCookies;
    return FromPage(ToText(page.body), RedirectsToCodePage(page), page.status);
}

ShareResolution Resolution::FromPage(const Text& page, bool redirectedToCodePage,
                                     const WebStatus& fetched) {
    fields_ = ExtractShareFields(page);
    if (!redirectedToCodePage)
        if (std::optional<TodayPage> today = TodayFormOf(page))
            return FromToday(page, std::move(*today));
    if (!ShareFieldsArePlain(fields_))
        return Stopped(ResolveStep::SharePage, "a page value is not plain");
    if (!HasPageFields(fields_)) {
        if (redirectedToCodePage)
            return Stopped(ResolveStep::WrongCode, "the code's cookie was not taken");
        if (PageSaysShareGone(page))
            return Stopped(ResolveStep::ShareGone, "the page says the share no longer exists");
        return NoForm(page, fetched);
    }
    std::optional<std::vector<ShareEntry>> entries = ShareEntriesFromPage(page);
    if (!entries && page.find("\"file_list\":") != Text::npos)
        return Stopped(ResolveStep::SharePage, "the page's file list is malformed");
    if (!entries) {
        if (fields_.fs_id.empty()) return Stopped(ResolveStep::SharePage, "the page names no file");
        entries = std::vector<ShareEntry>{ShareEntry{.fsId = fields_.fs_id, .pathUtf8 = "/"}};
    }
    return Walk(std::move(*entries));
}

// A page in one of today's forms: its data read as JSON, its sign from
// tplconfig where it carries none, every file asked for in one form.
ShareResolution Resolution::FromToday(const Text& page, TodayPage today) {
    fields_ = std::move(today.fields);
    // Today's pages leave the interface's app_id to the client, as the service's own does.
    if (fields_.app_id.empty()) fields_.app_id = "250528";
    if (!ShareFieldsArePlain(fields_))
        return Stopped(ResolveStep::SharePage, "a page value is not plain");
    if (today.listMalformed)
        return Stopped(ResolveStep::SharePage, "the page's file list is malformed");
    if (fields_.shareid.empty() || fields_.uk.empty()) return NoForm(page, WebStatus{});
    signRenewable_ = !share_.surl.empty();
    if (fields_.sign.empty() || fields_.timestamp.empty()) {
        ShareResolution stop;
        if (!FetchSign(stop)) return stop;
    }
    std::vector<ShareEntry> entries;
    if (today.entries)
        entries = std::move(*today.entries);
    else if (!fields_.fs_id.empty())
        entries.push_back(ShareEntry{.fsId = fields_.fs_id, .pathUtf8 = "/"});
    if (entries.empty()) return Stopped(ResolveStep::SharePage, "the page names no file");
    return Walk(std::move(entries));
}

// A page that came but holds the share in none of the forms read: the
// service changed it, and a kept copy tells how.
ShareResolution Resolution::NoForm(const Text& page, const WebStatus& fetched) {
    if (page.empty())
        return Stopped(ResolveStep::SharePage,
                       fetched.text.empty() ? Text("the share page is empty") : fetched.text);
    // An error page of the server (404, 502) says nothing of the page's form.
    if (!IsSuccessStatusLine(fetched.text))
        return Stopped(ResolveStep::SharePage, ConcatText("the share page came as ", fetched.text));
    KeepPageForReport(page);
    return Stopped(ResolveStep::PageFormat, "the page holds the share in none of the known forms");
}

// sign and timestamp from tplconfig into fields_; false with stop saying why.
bool Resolution::FetchSign(ShareResolution& stop) {
    const std::optional<Text> address = TplconfigAddress(WebOrigin(), share_.surl);
    if (!address) {
        stop = Stopped(ResolveStep::SharePage, "the page has no sign and the address no surl");
        return false;
    }
    const WebReply reply = Timed({.address = *address, .cookies = cookie_});
    const FreshSign fresh = ReadTplconfigReply(ToText(reply.body));
    if (!fresh.Ok()) {
        stop = Stopped(ResolveStep::SharePage, Why(reply, "the tplconfig request", fresh.reason),
                       ServiceCall::Tplconfig, fresh.errnoValue);
        return false;
    }
    fields_.sign = fresh.sign;
    fields_.timestamp = fresh.timestamp;
    return true;
}

ShareResolution Resolution::Walk(std::vector<ShareEntry> entries) {
    std::vector<ResolvedFile> files;
    std::vector<Text> ids;
    ShareResolution stop;
    for (const ShareEntry& entry : entries) {
        if (files.size() >= kShareFileLimit) {
            stop = Stopped(ResolveStep::TooLarge, "more than 1000 files");
            break;
        }
        if (entry.isDir) {
            if (!ListFolder(entry.pathUtf8, 1, files, ids, stop)) break;
            continue;
        }
        if (!Add(entry, files, ids, stop)) break;
    }
    const bool cutShort = stop.step == ResolveStep::TooLarge || stop.step == ResolveStep::TooDeep;
    if (stop.step != ResolveStep::Done && !cutShort) return stop;
    if (files.empty())
        return Stopped(cutShort ? stop.step : ResolveStep::ShareDownload,
                       cutShort ? stop.reason : Text("the share holds no file"));
    return Download(std::move(files), ids, stop.step, stop.reason);
}

// False when the walk ends here: stop says why.
bool Resolution::Add(const ShareEntry& entry, std::vector<ResolvedFile>& files,
                     std::vector<Text>& ids, ShareResolution& stop) {
    ResolvedFile file{.name = NameToGbk(entry.nameUtf8),
                      .size = entry.size,
                      .path = NameToGbk(entry.pathUtf8),
                      .fsId = entry.fsId,
                      .md5 = entry.md5};
    if (!Keep(file.name.size() + file.path.size() + entry.fsId.size())) {
        stop = Stopped(ResolveStep::TooLarge, "the names pass what a resolution keeps (64 MiB)");
        return false;
    }
    files.push_back(std::move(file));
    ids.push_back(entry.fsId);
    return true;
}

bool Resolution::ListFolder(const std::string& path, int depth, std::vector<ResolvedFile>& files,
                            std::vector<Text>& ids, ShareResolution& stop) {
    if (depth > kFolderDepthLimit) {
        stop = Stopped(ResolveStep::TooDeep, "folders deeper than 10 levels");
        return false;
    }
    for (int page = 1;; ++page) {
        if (++listRequests_ > kListRequestLimit) {
            stop = Stopped(ResolveStep::TooLarge, "more than 200 folder pages");
            return false;
        }
        const std::optional<Text> address =
            ShareListAddress(WebOrigin(), fields_.uk, fields_.shareid, path, page);
        if (!address) {
            stop = Stopped(ResolveStep::FolderList, "a folder path that cannot be asked for");
            return false;
        }
        const WebReply reply = Timed({.address = *address, .cookies = cookie_});
        ListPage listed = ReadListReply(ToText(reply.body));
        if (listed.step != ResolveStep::Done) {
            stop = Stopped(listed.step,
                           Why(reply, "a folder listing",
                               listed.reason.empty() ? reply.status.text : listed.reason),
                           ServiceCall::List, listed.errnoValue);
            return false;
        }
        for (const ShareEntry& entry : listed.entries) {
            if (files.size() >= kShareFileLimit) {
                stop = Stopped(ResolveStep::TooLarge, "more than 1000 files");
                return false;
            }
            if (entry.isDir) {
                if (!ListFolder(entry.pathUtf8, depth + 1, files, ids, stop)) return false;
                continue;
            }
            if (!Add(entry, files, ids, stop)) return false;
        }
        if (listed.entries.size() < static_cast<std::size_t>(kListPageSize)) return true;
    }
}

ShareResolution Resolution::Download(std::vector<ResolvedFile> files, const std::vector<Text>& ids,
                                     ResolveStep endStep, Text endReason) {
    const auto ask = [&] {
        return Timed({.address = ShareDownloadAddress(WebOrigin(), fields_),
                      .verb = HttpVerb::Post,
                      .body = ShareDownloadFormFor(fields_.uk, fields_.shareid, ids, extra_),
                      .cookies = cookie_});
    };
    WebReply reply = ask();
    DownloadLinks links = ReadShareDownloadReply(ToText(reply.body));
    // A sign that went stale (errno 112) is fetched again once, and asked with once.
    if (links.errnoValue == 112 && signRenewable_ && !signRenewed_) {
        signRenewed_ = true;
        ShareResolution stop;
        if (!FetchSign(stop)) return stop;
        reply = ask();
        links = ReadShareDownloadReply(ToText(reply.body));
    }
    // What the first asking said stands unless the kept code does better.
    // A stale sign (112) is no matter of the code.
    if (links.step != ResolveStep::Done && reply.status.step != WebStep::TimedOut &&
        links.errnoValue != 112 && TakeKeptCode()) {
        WebReply again = ask();
        DownloadLinks withKeptCode = ReadShareDownloadReply(ToText(again.body));
        if (withKeptCode.step == ResolveStep::Done) {
            reply = std::move(again);
            links = std::move(withKeptCode);
        }
    }
    if (links.step != ResolveStep::Done)
        return Stopped(links.step,
                       Why(reply, "the share-download request",
                           links.reason.empty() ? reply.status.text : links.reason),
                       ServiceCall::ShareDownload, links.errnoValue);
    std::vector<Text> dlinks(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (const auto& [id, link] : links.links)
            if (id == ids[i]) dlinks[i] = link;
        // A reply that leaves out the ids answers in the order asked.
        if (dlinks[i].empty() && links.links.size() == ids.size() && links.links[i].first.empty())
            dlinks[i] = links.links[i].second;
        if (!IsPlainAddress(dlinks[i]))
            return Stopped(ResolveStep::ShareDownload, "a file got no usable dlink");
        if (!Keep(dlinks[i].size()))
            return Stopped(ResolveStep::ShareDownload,
                           "the links pass what a resolution keeps (64 MiB)");
    }
    return Finish(std::move(files), dlinks, endStep, std::move(endReason));
}

ShareResolution Resolution::Finish(std::vector<ResolvedFile> files, const std::vector<Text>& dlinks,
                                   ResolveStep endStep, Text endReason) {
    const WebReply planted = Timed({.address = PlantCookieAddress(StorageOrigin())});
    // A downloader sends this cookie again: a result without it is no success.
    if (!planted.cookies || planted.cookies->empty())
        return Stopped(ResolveStep::PlantCookie, PlantFailure(planted), std::move(files));
    ShareResolution r;
    r.cookie = *planted.cookies;
    r.userAgent = DownloadAgent();
    r.referer = dlinks.empty() ? Text{} : dlinks.front();
    for (std::size_t i = 0; i < files.size(); ++i) files[i].dlink = dlinks[i];
    AskFinalRequests(files, r.cookie, r);
    r.files = std::move(files);
    if (r.step == ResolveStep::Done) {
        r.step = endStep;
        r.reason = std::move(endReason);
    }
    return r;
}

// A protected share's page opens without its code while the store keeps the
// cookie of an earlier code check; the share-download form then needs the
// key that cookie carries, as the service's own page sends it. The store
// sends the cookie itself. False when no code was kept or one is in use.
bool Resolution::TakeKeptCode() {
    if (!share_.code.empty() || !extra_.empty() || !cookie_.empty()) return false;
    const std::optional<Text> randsk =
        StoredCookieValue(ShareDownloadAddress(WebOrigin(), fields_), "BDCLND");
    if (!randsk || !IsPlainCookieValue(*randsk)) return false;
    const std::optional<Text> extra = SekeyExtra(*randsk);
    if (!extra) return false;
    extra_ = *extra;
    return true;
}

// Each file's final request, kFinalRequestsAtOnce at a time on worker
// threads. A file without a usable address keeps none, and r says why.
void Resolution::AskFinalRequests(std::vector<ResolvedFile>& files, const Text& cookie,
                                  ShareResolution& r) {
    std::vector<NoRedirectReply> answers(files.size());
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t next = 0;
    std::size_t running = 0;
    bool overKept = false;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::lock_guard lock(mutex);
                if (next == files.size()) break;
                i = next++;
            }
            const std::chrono::milliseconds left = Left();
            NoRedirectReply answer =
                left.count() == 0
                    ? NoRedirectReply{.location = {}, .timedOut = true, .status = 0, .refusal = {}}
                    : NoRedirectRequest(files[i].dlink,
                                        JoinedCookies(LoginCookieFor(files[i].dlink), cookie),
                                        files[i].dlink, std::min(kNoRedirectLimit, left));
            std::lock_guard lock(mutex);
            if (!answer.location.empty() && !Keep(answer.location.size())) {
                answer.location.clear();
                overKept = true;
            }
            answers[i] = std::move(answer);
        }
        std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    };
    std::vector<std::thread> workers;
    const std::size_t count =
        std::min<std::size_t>(files.size(), static_cast<std::size_t>(kFinalRequestsAtOnce));
    running = count;
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return running == 0; });
    }
    for (std::thread& worker : workers) worker.join();

    bool timedOut = false;
    bool failed = false;
    std::optional<long long> refused;  // the storage host's code for the first refusal
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IsPlainAddress(answers[i].location)) {
            files[i].address = std::move(answers[i].location);
            continue;
        }
        files[i].address.clear();
        failed = true;
        timedOut = timedOut || answers[i].timedOut;
        if (!refused) refused = StorageRefusalCode(answers[i].status, answers[i].refusal);
    }
    if (!failed) return;
    r.step = ResolveStep::FinalRequest;
    if (refused) {
        r.serviceError = ServiceError{.call = ServiceCall::Storage, .code = *refused};
        r.reason = ConcatText("the storage host refused with ", NumberToText(*refused));
        return;
    }
    r.reason = timedOut   ? Text("the final request timed out")
               : overKept ? Text("the addresses pass what a resolution keeps (64 MiB)")
                          : Text("no usable Location");
}

ShareResolution ResolveShareOnce(std::string_view pasted, std::chrono::seconds timeLimit,
                                 MillisecondClock clock) {
    const std::optional<PastedShare> share = ParsePastedShare(pasted);
    if (!share) {
        // What is no share address still takes the road it always has.
        SingleLink link = ResolveSingleLinkWithin(Text(pasted), timeLimit);
        if (link.address.empty()) return Stopped(ResolveStep::NotAShare, "no share address");
        ShareResolution r;
        r.files.push_back({.address = std::move(link.address), .dlink = link.dlink});
        r.cookie = std::move(link.cookie);
        r.referer = std::move(link.dlink);
        r.userAgent = DownloadAgent();
        return r;
    }
    PastedShare asked = *share;
    asked.pageAddress = ServicePageAddress(asked.pageAddress, WebOrigin());
    Resolution resolution(asked, timeLimit);
    if (!asked.code.empty() && !asked.surl.empty()) return resolution.Protected(clock);
    return resolution.Public();
}

}  // namespace

ShareResolution ResolveShare(std::string_view pasted, std::chrono::seconds timeLimit,
                             MillisecondClock clock) {
    ShareResolution r = ResolveShareOnce(pasted, timeLimit, clock);
    // What the person was told goes into the record beside why.
    if (!r.Succeeded())
        AppendLogLine({"resolve", "failed", StepName(r.step), r.reason, FailureText(r)});
    return r;
}

ShareResolution ResolveShare(std::string_view pasted, std::chrono::seconds timeLimit) {
    return ResolveShare(pasted, timeLimit, SystemMilliseconds);
}

Text FailureText(const ShareResolution& resolution) {
    if (resolution.serviceError) {
        Text said = ServiceErrorText(resolution.serviceError->call, resolution.serviceError->code);
        if (!said.empty()) return said;
    }
    switch (resolution.step) {
        case ResolveStep::PageFormat:
            return kPageFormatText;
        case ResolveStep::WrongCode:
            return "提取码错误";
        case ResolveStep::CodeNeeded:
            return "需要提取码";
        case ResolveStep::PictureCode:
            return "需要验证码，暂不支持";
        case ResolveStep::ShareGone:
            return "分享已失效";
        case ResolveStep::TooLarge:
            return "文件过多，仅列出前1000个";
        default:
            return "解析失败";
    }
}

}  // namespace lunvexa
