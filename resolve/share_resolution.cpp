#include "resolve/share_resolution.h"

#include "extract/between_marks.h"
#include "net/web_access.h"
#include "resolve/no_redirect_request.h"
#include "resolve/resolve_within.h"
#include "resolve/service_hosts.h"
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

Text PlantFailure(const WebReply& planted) {
    return planted.status.Succeeded() ? Text("the storage host set no cookie")
                                      : planted.status.text;
}

bool HasPageFields(const ShareFields& f) {
    return !f.sign.empty() && !f.shareid.empty() && !f.uk.empty();
}

class Resolution {
  public:
    Resolution(const PastedShare& share, std::chrono::seconds timeLimit)
        : share_(share), timed_{.timeLimit = timeLimit} {}

    ShareResolution Public();
    ShareResolution Protected(MillisecondClock clock);

  private:
    ShareResolution FromPage(const Text& page, bool redirectedToCodePage);
    ShareResolution Walk(std::vector<ShareEntry> entries);
    bool ListFolder(const std::string& path, int depth, std::vector<ResolvedFile>& files,
                    std::vector<Text>& ids, ShareResolution& stop);
    ShareResolution Download(std::vector<ResolvedFile> files, const std::vector<Text>& ids,
                             ResolveStep endStep, Text endReason);
    ShareResolution Finish(std::vector<ResolvedFile> files, const std::vector<Text>& dlinks,
                           ResolveStep endStep, Text endReason);

    const PastedShare& share_;
    TimedAccessOptions timed_;
    ShareFields fields_;
    Text cookie_;  // for a protected share: BDCLND and the page's cookies
    Text extra_;
    int listRequests_ = 0;
};

// A single public file goes through the very requests it always has.
ShareResolution Resolution::Public() {
    const Text page = ToText(PlainPageFetch(share_.pageAddress));
    fields_ = ExtractShareFields(page);
    if (!ShareFieldsArePlain(fields_))
        return Stopped(ResolveStep::SharePage, "a page value is not plain");
    const std::optional<std::vector<ShareEntry>> entries = ShareEntriesFromPage(page);
    // The page's first fs_id alone would pass a list it could not read as the whole share.
    if (!entries && page.find("\"file_list\":") != Text::npos)
        return Stopped(ResolveStep::SharePage, "the page's file list is malformed");
    const bool several =
        entries && (entries->size() > 1 || (entries->size() == 1 && (*entries)[0].isDir));
    if (several && HasPageFields(fields_)) return Walk(*entries);

    const WebReply reply = WebAccessTimed({.address = ShareDownloadAddress(WebHost(), fields_),
                                           .verb = HttpVerb::Post,
                                           .body = ShareDownloadForm(fields_)},
                                          timed_);
    const Text dlink = DlinkFromReply(ToText(reply.body));
    const WebReply planted = WebAccessTimed({.address = PlantCookieAddress(StorageHost())}, timed_);
    const Text cookies = planted.cookies.value_or(Text{});

    if (!HasPageFields(fields_)) {
        if (!share_.surl.empty()) {
            const WebReply probe =
                WebAccessTimed({.address = WithoutFragment(share_.pageAddress)},
                               {.timeLimit = timed_.timeLimit, .followRedirects = false});
            if (RedirectsToCodePage(probe))
                return Stopped(ResolveStep::CodeNeeded, "the share asks for a code");
        }
        return Stopped(ResolveStep::SharePage, "the page holds none of the fields");
    }
    if (!IsPlainAddress(dlink)) return Stopped(ResolveStep::ShareDownload, "no usable dlink");
    if (cookies.empty()) return Stopped(ResolveStep::PlantCookie, PlantFailure(planted));
    ResolvedFile file;
    if (entries && entries->size() == 1) {
        file.name = NameToGbk((*entries)[0].nameUtf8);
        file.size = (*entries)[0].size;
        file.path = NameToGbk((*entries)[0].pathUtf8);
    }
    file.dlink = dlink;
    file.address = NoRedirectLocation(dlink, cookies, dlink);
    ShareResolution r;
    r.cookie = cookies;
    r.referer = dlink;
    r.userAgent = kNoRedirectAgent;
    if (!IsPlainAddress(file.address)) {
        r.step = ResolveStep::FinalRequest;
        r.reason = "no usable Location";
        return r;
    }
    r.files.push_back(std::move(file));
    return r;
}

ShareResolution Resolution::Protected(MillisecondClock clock) {
    const WebReply verified =
        WebAccessTimed({.address = ShareVerifyAddress(WebHost(), share_.surl, clock()),
                        .verb = HttpVerb::Post,
                        .headers = ShareVerifyHeaders(WebHost(), share_.surl),
                        .body = ShareVerifyForm(share_.code)},
                       timed_);
    const VerifyOutcome outcome = ReadVerifyReply(ToText(verified.body));
    if (outcome.step != ResolveStep::Done)
        return Stopped(outcome.step,
                       outcome.reason.empty() ? verified.status.text : outcome.reason);
    extra_ = SekeyExtra(outcome.randsk).value_or(Text{});
    cookie_ = ConcatText("BDCLND=", outcome.randsk, ";");

    const WebReply page =
        WebAccessTimed({.address = WithoutFragment(share_.pageAddress), .cookies = cookie_},
                       {.timeLimit = timed_.timeLimit, .followRedirects = false});
    const Text pageCookies = page.cookies.value_or(Text{});
    // Only what a Cookie line carries as it stands joins the code's cookie.
    if (pageCookies.find_first_of("\r\n\"\\") == Text::npos && pageCookies.size() <= 4096)
        cookie_ += pageCookies;
    return FromPage(ToText(page.body), RedirectsToCodePage(page));
}

ShareResolution Resolution::FromPage(const Text& page, bool redirectedToCodePage) {
    fields_ = ExtractShareFields(page);
    if (!ShareFieldsArePlain(fields_))
        return Stopped(ResolveStep::SharePage, "a page value is not plain");
    if (!HasPageFields(fields_)) {
        if (redirectedToCodePage)
            return Stopped(ResolveStep::WrongCode, "the code's cookie was not taken");
        return Stopped(ResolveStep::SharePage, "the page holds none of the fields");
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
        files.push_back({.name = NameToGbk(entry.nameUtf8),
                         .size = entry.size,
                         .path = NameToGbk(entry.pathUtf8)});
        ids.push_back(entry.fsId);
    }
    if (stop.step != ResolveStep::Done && stop.step != ResolveStep::TooLarge) return stop;
    if (files.empty())
        return Stopped(
            stop.step == ResolveStep::TooLarge ? stop.step : ResolveStep::ShareDownload,
            stop.step == ResolveStep::TooLarge ? stop.reason : Text("the share holds no file"));
    return Download(std::move(files), ids, stop.step, stop.reason);
}

// False when the walk ends here: stop says why.
bool Resolution::ListFolder(const std::string& path, int depth, std::vector<ResolvedFile>& files,
                            std::vector<Text>& ids, ShareResolution& stop) {
    if (depth > kFolderDepthLimit) {
        stop = Stopped(ResolveStep::TooLarge, "folders deeper than 10 levels");
        return false;
    }
    for (int page = 1;; ++page) {
        if (++listRequests_ > kListRequestLimit) {
            stop = Stopped(ResolveStep::TooLarge, "too many folder pages");
            return false;
        }
        const std::optional<Text> address =
            ShareListAddress(WebHost(), fields_.uk, fields_.shareid, path, page);
        if (!address) {
            stop = Stopped(ResolveStep::FolderList, "a folder path that cannot be asked for");
            return false;
        }
        const WebReply reply = WebAccessTimed({.address = *address, .cookies = cookie_}, timed_);
        ListPage listed = ReadListReply(ToText(reply.body));
        if (listed.step != ResolveStep::Done) {
            stop = Stopped(listed.step, listed.reason.empty() ? reply.status.text : listed.reason);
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
            files.push_back({.name = NameToGbk(entry.nameUtf8),
                             .size = entry.size,
                             .path = NameToGbk(entry.pathUtf8)});
            ids.push_back(entry.fsId);
        }
        if (listed.entries.size() < static_cast<std::size_t>(kListPageSize)) return true;
    }
}

ShareResolution Resolution::Download(std::vector<ResolvedFile> files, const std::vector<Text>& ids,
                                     ResolveStep endStep, Text endReason) {
    const WebReply reply =
        WebAccessTimed({.address = ShareDownloadAddress(WebHost(), fields_),
                        .verb = HttpVerb::Post,
                        .body = ShareDownloadFormFor(fields_.uk, fields_.shareid, ids, extra_),
                        .cookies = cookie_},
                       timed_);
    const DownloadLinks links = ReadShareDownloadReply(ToText(reply.body));
    if (links.step != ResolveStep::Done)
        return Stopped(links.step, links.reason.empty() ? reply.status.text : links.reason);
    std::vector<Text> dlinks(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (const auto& [id, link] : links.links)
            if (id == ids[i]) dlinks[i] = link;
        // A reply that leaves out the ids answers in the order asked.
        if (dlinks[i].empty() && links.links.size() == ids.size() && links.links[i].first.empty())
            dlinks[i] = links.links[i].second;
        if (!IsPlainAddress(dlinks[i]))
            return Stopped(ResolveStep::ShareDownload, "a file got no usable dlink");
    }
    return Finish(std::move(files), dlinks, endStep, std::move(endReason));
}

ShareResolution Resolution::Finish(std::vector<ResolvedFile> files, const std::vector<Text>& dlinks,
                                   ResolveStep endStep, Text endReason) {
    const WebReply planted = WebAccessTimed({.address = PlantCookieAddress(StorageHost())}, timed_);
    // A downloader sends this cookie again: a result without it is no success.
    if (!planted.cookies || planted.cookies->empty())
        return Stopped(ResolveStep::PlantCookie, PlantFailure(planted), std::move(files));
    ShareResolution r;
    r.cookie = *planted.cookies;
    r.userAgent = kNoRedirectAgent;
    r.referer = dlinks.empty() ? Text{} : dlinks.front();
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].dlink = dlinks[i];
        files[i].address = NoRedirectLocation(dlinks[i], r.cookie, dlinks[i]);
        if (!IsPlainAddress(files[i].address)) {
            files[i].address.clear();
            r.step = ResolveStep::FinalRequest;
            r.reason = "no usable Location";
        }
    }
    r.files = std::move(files);
    if (r.step == ResolveStep::Done) {
        r.step = endStep;
        r.reason = std::move(endReason);
    }
    return r;
}

}  // namespace

ShareResolution ResolveShare(std::string_view pasted, std::chrono::seconds timeLimit,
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
        r.userAgent = kNoRedirectAgent;
        return r;
    }
    Resolution resolution(*share, timeLimit);
    if (!share->code.empty() && !share->surl.empty()) return resolution.Protected(clock);
    return resolution.Public();
}

ShareResolution ResolveShare(std::string_view pasted, std::chrono::seconds timeLimit) {
    return ResolveShare(pasted, timeLimit, SystemMilliseconds);
}

Text FailureText(const ShareResolution& resolution) {
    switch (resolution.step) {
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
