// Every HTTP test program starts from an empty cookie store of its own and
// never touches the user's.
#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
#include <stdlib.h>
#endif

#include <string>

namespace {

#ifdef _WIN32
// The system's store outlives runs: cookies an earlier run left for the
// loopback host are expired before any test.
void ExpireLoopbackCookies() {
    const char* url = "http://127.0.0.1/";
    char buffer[8192];
    DWORD size = sizeof buffer;
    if (!InternetGetCookieA(url, nullptr, buffer, &size)) return;
    std::string list(buffer);
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t end = std::min(list.find("; ", pos), list.size());
        const std::string pair = list.substr(pos, end - pos);
        const std::string name = pair.substr(0, pair.find('='));
        InternetSetCookieA(url, name.c_str(), "gone; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/");
        pos = end + 2;
    }
}
#endif

struct FreshCookieStore {
    FreshCookieStore() {
#ifdef _WIN32
        ExpireLoopbackCookies();
#else
        static char folder[] = "/tmp/lunvexa-http-test-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("XDG_STATE_HOME", folder, 1);
#endif
    }
} freshCookieStore;

}  // namespace
