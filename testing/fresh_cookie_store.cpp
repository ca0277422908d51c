// Every HTTP test program starts from an empty cookie store of its own and
// never touches the user's.
#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#else
#include <stdlib.h>

#include <filesystem>
#endif

#include <string>

#include "testing/http_test_support.h"

#ifdef _WIN32
// The system's store outlives runs and is shared with every other program:
// cookies left for the loopback host are expired.
void lunvexa::testing::ExpireLoopbackCookies() {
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
        InternetSetCookieA(url, name.c_str(),
                           "gone; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/");
        pos = end + 2;
    }
}
#else
void lunvexa::testing::ExpireLoopbackCookies() {}
#endif

namespace {

struct FreshCookieStore {
    FreshCookieStore() {
#ifdef _WIN32
        lunvexa::testing::ExpireLoopbackCookies();
#else
        if (mkdtemp(folder_) != nullptr) setenv("XDG_STATE_HOME", folder_, 1);
#endif
    }
#ifndef _WIN32
    ~FreshCookieStore() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    char folder_[32] = "/tmp/lunvexa-http-test-XXXXXX";
#endif
} freshCookieStore;

}  // namespace
