// Addresses from the network: a download link or redirect target for the
// engine, and the pieces the Internet client is handed.
#include "fuzz/fuzz_check.h"
#include "net/url_parts.h"
#include "transfer/address.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

void CheckAddress(const Address& a, std::string_view from) {
    FUZZ_CHECK(!a.host.empty() && !a.authority.empty());
    FUZZ_CHECK(IsPartOf(a.authority, from));
    FUZZ_CHECK(a.port != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);

    if (const std::optional<Address> address = ParseAddress(text)) {
        CheckAddress(*address, text);
        FUZZ_CHECK(address->path.starts_with('/'));
        FUZZ_CHECK(address->path.find(' ') == Text::npos);
        FUZZ_CHECK(address->authority.find('/') == Text::npos);
    }
    if (const std::optional<Address> proxy = ParseProxy(text)) CheckAddress(*proxy, text);
    const Text referer = DefaultReferer(text);
    FUZZ_CHECK(text.starts_with(referer));

    const Text host = UrlHost(text);
    FUZZ_CHECK(!HasCharacter(host, '/') && !HasCharacter(host, ':'));
    FUZZ_CHECK(host == ToLower(host));
    const Text path = UrlPath(text);
    FUZZ_CHECK(path == "/" || (path.starts_with('/') && text.ends_with(path)));
    (void)UrlPort(text);
    // Only the address's own scheme makes it secure.
    FUZZ_CHECK(IsSecureAddress(text) == StartsWithNoCase(text, "https://"));
    return 0;
}
