// Set-Cookie lines of a reply, as the web accesses take them: the cookie
// line sent again, and each cookie handed to the process's store.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_check.h"
#include "net/cookie_store_curl.h"
#include "net/internet_client.h"
#include "net/request_text.h"
#include "net/wire_headers.h"

using namespace lunvexa;
using namespace lunvexa::fuzz;

namespace {

constexpr std::string_view kHost = "files.example.com";

// An empty value is an empty last field.
std::vector<std::string> TabFields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t begin = 0;;) {
        const std::size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return fields;
        begin = tab + 1;
    }
}

// The host itself or one of its parent domains, never a bare top-level name.
// Letter case does not matter: the store keeps the case the server wrote.
bool DomainOfHost(std::string domain) {
    if (domain.starts_with("#HttpOnly_")) domain.erase(0, 10);
    domain = ToLower(domain);
    if (domain.starts_with(".")) domain.erase(0, 1);
    if (domain.find('.') == std::string::npos) return false;
    return domain == kHost || std::string_view(kHost).ends_with("." + domain);
}

std::string& StateFolder() {
    static std::string folder;
    return folder;
}

void RemoveStateFolder() { std::filesystem::remove_all(StateFolder()); }

}  // namespace

// The store saves its file after each cookie: in memory where the machine
// has it, in a folder of this run alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string folder = std::string(base) + "/lunvexa-cookie-fuzz-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) continue;
        StateFolder() = folder;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        std::atexit(RemoveStateFolder);
        return 0;
    }
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text raw(AsText(data, size));
    const CapturedCookies captured = CaptureCookies(raw);
    // The cookie line sent again is refused, or whole.
    if (const std::optional<Text> sent = WorkerSendHeaders("", "GET", "", captured.cookieText))
        FUZZ_CHECK(IsSendableHeaderText(*sent));

    ProcessCookieStore()->Add("ALL");
    for (const auto& [name, value] : captured.store)
        SetStoredCookie(ConcatText("http://", kHost), name, value);
    for (const std::string& line : ProcessCookieStore()->Lines()) {
        FUZZ_CHECK(!HasLineControl(line));
        const std::vector<std::string> fields = TabFields(line);
        FUZZ_CHECK(fields.size() == 7);
        FUZZ_CHECK(DomainOfHost(fields[0]));
    }
    return 0;
}
