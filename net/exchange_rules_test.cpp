/*
 * Table-driven check of DecideRedirect. Every case starts from the same header lines and body
 * "a=1" and differs in address, verb and reply head; the verdict is asserted first, then for
 * followed redirects the next address, verb, body and the presence of the Content-Length, Cookie
 * and Referer lines. Body and Content-Length show whether the verb became GET; the Cookie line
 * shows whether the origin changed.
 */
#include <gtest/gtest.h>

#include "net/exchange.h"

namespace lunvexa {
namespace {

// Which redirects are followed, where to, and what the next request carries.
TEST(ExchangeRules, EachRedirectIsCheckedBeforeItsHopIsAskedFor) {
    // Content-Type and Content-Length go with a switch to GET, Cookie with a change of origin; no
    // rule drops Referer.
    const Text headers =
        "Referer: http://h/p\r\nContent-Type: a/b\r\nContent-Length: 3\r\n"
        "Cookie: s=1\r\n\r\n";
    struct {
        const char* from;
        const char* verb;
        const char* reply;
        RedirectVerdict verdict;
        const char* to;  // the next hop's address
        const char* nextVerb;
        // Covers both the body "a=1" and the Content-Length line, which are dropped together.
        bool keepsBody;
        bool keepsCookie;
    } cases[] = {
        {"http://h/p", "GET", "HTTP/1.1 200 OK\r\nLocation: /x\r\n\r\n",
         RedirectVerdict::NotARedirect, "", "", true, true},
        {"http://h/p", "GET", "HTTP/1.1 302 Found\r\n\r\n", RedirectVerdict::NotARedirect, "", "",
         true, true},
        {"http://h/p", "GET", "HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n",
         RedirectVerdict::NotARedirect, "", "", true, true},
        {"http://h/p", "GET", "HTTP/1.1 302 Found\r\nlocation:  /x \r\n\r\n",
         RedirectVerdict::Follow, "http://h/x", "GET", true, true},
        {"http://h/p", "POST", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n",
         RedirectVerdict::Follow, "http://h/x", "GET", false, true},
        {"http://h/p", "POST", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\n\r\n",
         RedirectVerdict::Follow, "http://h/x", "POST", true, true},
        {"http://h/p", "POST", "HTTP/1.0 303 See Other\r\nLocation: q\r\n\r\n",
         RedirectVerdict::Follow, "http://h/q", "GET", false, true},
        {"http://h/p", "GET", "HTTP/1.1 301 Moved\r\nLocation: https://h/p\r\n\r\n",
         RedirectVerdict::Follow, "https://h/p", "GET", true, false},
        {"http://h/p", "GET", "HTTP/1.1 308 Permanent\r\nLocation: http://other/p\r\n\r\n",
         RedirectVerdict::Follow, "http://other/p", "GET", true, false},
        {"https://u:pw@h/p", "GET", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n",
         RedirectVerdict::Follow, "https://h/x", "GET", true, true},
        // Over https the request's cookies never go on to plain http.
        {"https://h/p", "GET", "HTTP/1.1 302 Found\r\nLocation: http://h/p\r\n\r\n",
         RedirectVerdict::Refuse, "", "", true, true},
        {"https://h/p", "GET", "HTTP/1.1 302 Found\r\nLocation: HTTP://other:80/\r\n\r\n",
         RedirectVerdict::Refuse, "", "", true, true},
        {"http://h/p", "GET", "HTTP/1.1 302 Found\r\nLocation: ftp://h/f\r\n\r\n",
         RedirectVerdict::Refuse, "", "", true, true},
        {"http://h/p", "GET", "HTTP/1.1 302 Found\r\nLocation: http://h:99999/\r\n\r\n",
         RedirectVerdict::Refuse, "", "", true, true},
    };
    for (const auto& c : cases) {
        // Every from address must parse; the body rides along even with GET, so only a switch to
        // GET empties it.
        const HttpRequest current{
            .address = *ParseWebAddress(c.from), .verb = c.verb, .headers = headers, .body = "a=1"};
        const RedirectDecision decision = DecideRedirect(current, c.reply);
        // ASSERT stops at the first wrong verdict, naming the case, since the checks below would
        // read an empty next hop.
        ASSERT_EQ(decision.verdict, c.verdict) << c.from << " " << c.reply;
        if (decision.verdict == RedirectVerdict::Refuse) {
            EXPECT_NE(decision.refusal, "");
        }
        // Refused and non-redirect cases carry no next hop, so their empty to and nextVerb are
        // never compared.
        if (decision.verdict != RedirectVerdict::Follow) continue;
        EXPECT_EQ(WebAddressText(decision.next.to), c.to) << c.reply;
        EXPECT_EQ(decision.next.verb, c.nextVerb) << c.reply;
        EXPECT_EQ(decision.next.body, c.keepsBody ? "a=1" : "") << c.reply;
        EXPECT_EQ(decision.next.headers.find("Content-Length: 3\r\n") != Text::npos, c.keepsBody)
            << c.reply;
        EXPECT_EQ(decision.next.headers.find("Cookie: s=1\r\n") != Text::npos, c.keepsCookie)
            << c.reply;
        // Referer stays on every followed hop, cross-origin ones included.
        EXPECT_NE(decision.next.headers.find("Referer: http://h/p\r\n"), Text::npos) << c.reply;
    }
}

}  // namespace
}  // namespace lunvexa
