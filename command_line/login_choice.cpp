/*
 * Chooses the login cookie that share requests carry, and stores one on sign-in. ChooseLoginCookie
 * takes a named file first (--cookie-file before LUNVEXA_COOKIE_FILE) and otherwise the stored
 * login. A LoginChoice holds the cookie, a refusal and a note on where the cookie came from.
 * SignIn reads a cookie from a file, from a terminal with echo off, or from piped input, then
 * parses and stores it. WantsLogin tells whether a resolution failed because the service asked for
 * a login.
 */
#include "command_line/login_choice.h"

#include "command_line/login_store.h"
#include "command_line/secret_file.h"
#include "command_line/unechoed_input.h"
#include "resolve/login_cookie.h"
#include "resolve/service_errors.h"

namespace lunvexa {
namespace {

constexpr char kHttpsOnly[] =
    "the login cookie goes only over https to the service's hosts, and LUNVEXA_WEB_HOST "
    "is not such a host; nothing was sent";

// The cookie of a file that only the user can read; what names it leads each refusal.
LoginChoice FromFile(const Text& path, const Text& namedBy) {
    const SecretFileRead read = ReadSecretFile(path);
    if (!read.refusal.empty()) return {{}, ConcatText(namedBy, ": ", read.refusal), {}};
    ParsedLoginCookie parsed = ParseLoginCookie(read.contents.get());
    if (!parsed.cookie)
        return {{}, ConcatText(namedBy, ": ", path, " is no login cookie: ", parsed.refusal), {}};
    return {std::move(*parsed.cookie), {}, ConcatText("the login cookie comes from ", path)};
}

}  // namespace

LoginChoice ChooseLoginCookie(const Text& cookieFile, const char* fromEnvironment) {
    // An empty environment value counts as unset and falls through to the stored login.
    if (!cookieFile.empty() || (fromEnvironment != nullptr && *fromEnvironment != '\0')) {
        LoginChoice choice = cookieFile.empty() ? FromFile(fromEnvironment, kCookieFileVariable)
                                                : FromFile(cookieFile, "--cookie-file");
        if (!choice.refusal.empty()) return choice;
        // Checked only after the file has been read, so a bad file is reported first. A cookie
        // that was named outright and cannot be sent is a refusal. A stored cookie in the same
        // case, below, is only left out with a note, and the run goes on without a login.
        if (!LoginCookieReachesService()) return {{}, kHttpsOnly, {}};
        return choice;
    }
    const StoredLogin stored = ReadStoredLogin();
    if (!stored.refusal.empty()) return {{}, ConcatText("the stored login: ", stored.refusal), {}};
    // No stored login and nothing wrong: an empty choice, meaning no cookie.
    if (!stored.cookie) return {};
    ParsedLoginCookie parsed = ParseLoginCookie(stored.cookie->get());
    if (!parsed.cookie)
        return {{},
                ConcatText("the stored login in ", LoginStorePlace(), " is no login cookie (",
                           parsed.refusal, "); sign in again or out"),
                {}};
    if (!LoginCookieReachesService())
        return {{}, {}, "the stored login is not sent: LUNVEXA_WEB_HOST is not an https host"};
    return {std::move(*parsed.cookie),
            {},
            ConcatText("the login cookie comes from ", LoginStorePlace())};
}

Text SignIn(const Text& cookieFile, std::FILE* in, bool fromTerminal) {
    WipedText pastedText;
    Text& text = pastedText.get();
    // Unbuffered, so that the stream keeps no copy of its own.
    if (cookieFile.empty()) std::setvbuf(in, nullptr, _IONBF, 0);
    // Room for the most a cookie may hold: no growth leaves a copy behind.
    text.reserve(kMostLoginCookieText + 1024);
    if (!cookieFile.empty()) {
        SecretFileRead read = ReadSecretFile(cookieFile);
        if (!read.refusal.empty()) return ConcatText("--cookie-file: ", read.refusal);
        pastedText = std::move(read.contents);
    } else if (fromTerminal) {
        const EchoOff echoOff;
        if (!echoOff.Holds())
            return "the terminal's echo cannot be turned off; give --cookie-file FILE";
        std::fputs("Paste the login cookie (BDUSS=...; STOKEN=...) and press Enter: ", stderr);
        std::fflush(stderr);
        for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
            if (text.size() <= kMostLoginCookieText) text.push_back(static_cast<char>(c));
        std::fputc('\n', stderr);
    } else {
        // Piped input is read in 1024-byte blocks until end of input or until the text passes the
        // limit.
        WipedBlock<1024> block;
        while (text.size() <= kMostLoginCookieText) {
            const std::size_t got = std::fread(block.bytes, 1, sizeof block.bytes, in);
            if (got == 0) break;
            text.append(block.bytes, got);
        }
    }
    ParsedLoginCookie parsed = ParseLoginCookie(pastedText.get());
    if (!parsed.cookie)
        return ConcatText(cookieFile.empty() ? Text("standard input") : cookieFile,
                          " is no login cookie: ", parsed.refusal);
    // The parsed cookie is moved into a WipedText for StoreLogin, and SignIn returns whatever
    // StoreLogin returns.
    return StoreLogin(WipedText(std::move(*parsed.cookie)).get());
}

bool WantsLogin(const ShareResolution& resolution) {
    // A resolution without a service error never counts as a login demand.
    return resolution.serviceError && IsLoginDemand(*resolution.serviceError);
}

}  // namespace lunvexa
