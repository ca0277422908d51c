// The cookie store shared by every libcurl transfer of the process, kept
// between runs in a file of the user's own. Only cookies with an expiry
// outlive the process, as with the system's own store.
#pragma once

#include <curl/curl.h>
#include <libpsl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_handles.h"

namespace lunvexa {

class CurlCookieStore {
  public:
    // Loads the cookies kept in the file, when there is one.
    explicit CurlCookieStore(std::string filePath);
    ~CurlCookieStore();
    CurlCookieStore(const CurlCookieStore&) = delete;
    CurlCookieStore& operator=(const CurlCookieStore&) = delete;

    // For CURLOPT_SHARE; transfers that use it store and send its cookies.
    CURLSH* Share() const { return share_.get(); }

    // One cookie as a Netscape-format line or a "Set-Cookie: ..." line. A
    // cookie whose domain is a public suffix ("com", "co.uk", "github.io")
    // would reach every site under it and is refused.
    bool Add(const std::string& line);
    // Every cookie held, as Netscape-format lines.
    std::vector<std::string> Lines();
    // Writes the lasting cookies to the file: a private temporary file in the
    // same folder, renamed over the old one.
    bool Save();

    const std::string& FilePath() const { return path_; }

  private:
    bool ForPublicSuffix(const std::string& line) const;

    std::string path_;
    UniquePointer<psl_ctx_t, psl_free> suffixes_;
    std::mutex locks_[CURL_LOCK_DATA_LAST];
    CurlShare share_;
    std::mutex jarMutex_;  // the jar handle is one easy handle
    CurlEasy jar_;
    std::mutex saveMutex_;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void Unlock(CURL*, curl_lock_data data, void* self);
};

// The value of the cookie named name, among Netscape-format lines, that a
// request to host and path (over TLS when secure) carries at the time now
// (seconds since 1970): that of the longest path; nothing when none goes.
std::optional<std::string> NetscapeCookieFor(const std::vector<std::string>& lines,
                                             std::string_view host, std::string_view path,
                                             bool secure, std::string_view name, long long now);

// $XDG_STATE_HOME/lunvexa/cookies.txt, else ~/.local/state/lunvexa/cookies.txt.
std::string DefaultCookieFilePath();

// The process's store, opened on first use with the default file.
std::shared_ptr<CurlCookieStore> ProcessCookieStore();

// curl_global_init, once per process.
void EnsureCurlReady();

}  // namespace lunvexa
