/*
 * Keeps the process's cookies in a libcurl share that transfers attach to, with a private easy
 * handle, the jar, through which lines are added and listed. The constructor loads the file
 * through Add, which refuses a cookie naming a public-suffix domain before it reaches the jar.
 * Save lists the jar, keeps only lines with an expiry and replaces the file through a temporary
 * one in the same folder. Locking comes in three kinds: one mutex per libcurl lock kind for the
 * share, one for the jar handle and one that serializes saves.
 */
#include "net/cookie_store_curl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/process_files.h"
#include "foundation/unique_system_handle.h"

namespace lunvexa {
namespace {

// Missing folders are made private to the user.
bool MakeFolders(const std::string& folder) {
    // The search starts at the second byte, so the leading slash of an absolute path makes no
    // empty part: "/a/b" makes "/a", then "/a/b". A folder that already exists keeps its mode.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Field 5 of a Netscape line is the expiry; 0 marks a cookie of this run only.
bool Lasting(const std::string& line) {
    std::istringstream fields(line);
    std::string field;
    // A line with fewer than five fields counts as not lasting, so it is never saved.
    for (int i = 0; i < 5; ++i)
        if (!std::getline(fields, field, '\t')) return false;
    return field != "0";
}

// ASCII only; other bytes are left as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // All blanks gives the empty text.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The domain a cookie line names, lower case without its leading dot: the
// Domain attribute of a Set-Cookie line (empty without one), the first field
// of a Netscape line.
std::string DomainOf(const std::string& line) {
    std::string domain;
    // The prefix is compared without regard to case.
    if (Lower(line.substr(0, 11)) == "set-cookie:") {
        std::istringstream attributes(line.substr(11));
        std::string attribute;
        // The first piece is always name=value, never an attribute.
        std::getline(attributes, attribute, ';');  // name=value
        // A later Domain overwrites an earlier one, so the last one counts: "domain=example.com;
        // domain=other.org" gives "other.org".
        while (std::getline(attributes, attribute, ';')) {
            const std::size_t equals = attribute.find('=');
            if (equals != std::string::npos &&
                Lower(Trimmed(attribute.substr(0, equals))) == "domain")
                domain = Trimmed(attribute.substr(equals + 1));
        }
    } else {
        domain = line.substr(0, line.find('\t'));
        // 10 is the length of "#HttpOnly_".
        if (domain.rfind("#HttpOnly_", 0) == 0) domain.erase(0, 10);
    }
    domain = Lower(domain);
    // ".Example.com" becomes "example.com".
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    return domain;
}

}  // namespace

void EnsureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlCookieStore::CurlCookieStore(std::string filePath)
    : path_(std::move(filePath)), suffixes_(psl_latest(nullptr)) {
    EnsureCurlReady();
    share_.reset(curl_share_init());
    jar_.reset(curl_easy_init());
    // Without either handle the store stays empty; Add and Lines then fail on the jar check.
    if (!share_ || !jar_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CurlCookieStore::Lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CurlCookieStore::Unlock);
    // The callbacks receive this object, which is why it can be neither copied nor assigned.
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_easy_setopt(jar_.get(), CURLOPT_SHARE, share_.get());
    // An empty cookie file turns on the jar's cookie engine without reading anything; the file is
    // loaded below through Add, so each line passes the suffix check.
    curl_easy_setopt(jar_.get(), CURLOPT_COOKIEFILE, "");

    std::ifstream file(path_, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines starting with '#' are comments, except HttpOnly cookie lines, which carry that
        // prefix.
        if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
        Add(line);
    }
}

CurlCookieStore::~CurlCookieStore() {
    // Detaches the jar from the share before the handles are released.
    if (jar_) curl_easy_setopt(jar_.get(), CURLOPT_SHARE, nullptr);
}

void CurlCookieStore::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // The access kind is ignored: reads take the same exclusive lock as writes.
    static_cast<CurlCookieStore*>(self)->locks_[data].lock();
}

void CurlCookieStore::Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlCookieStore*>(self)->locks_[data].unlock();
}

// libcurl checks the suffix list only where it reads a reply's Set-Cookie
// itself; the lines added here (kept in the file, captured by the
// operations) have no request host to check against. Without a list, a
// cookie naming a domain is refused, as libcurl does.
bool CurlCookieStore::ForPublicSuffix(const std::string& line) const {
    const std::string domain = DomainOf(line);
    // A cookie with no Domain stays with its own host and is never refused here.
    if (domain.empty()) return false;
    if (!suffixes_) return true;
    // Without the "*" rule, a single label nobody lists, such as "localhost", is not a suffix.
    return psl_is_public_suffix2(suffixes_.get(), domain.c_str(),
                                 PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool CurlCookieStore::Add(const std::string& line) {
    // Checked before taking the lock, since it does not touch the jar.
    if (ForPublicSuffix(line)) return false;
    std::lock_guard guard(jarMutex_);
    // CURLOPT_COOKIELIST takes both the Netscape form and a "Set-Cookie:" line.
    return jar_ && curl_easy_setopt(jar_.get(), CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

std::vector<std::string> CurlCookieStore::Lines() {
    std::vector<std::string> lines;
    std::lock_guard guard(jarMutex_);
    CurlList list;
    if (!jar_ || curl_easy_getinfo(jar_.get(), CURLINFO_COOKIELIST, list.put()) != CURLE_OK)
        return lines;
    for (const curl_slist* item = list.get(); item != nullptr; item = item->next)
        lines.emplace_back(item->data);
    return lines;
}

bool CurlCookieStore::Save() {
    std::string content = "# Netscape HTTP Cookie File\n";
    // Lines takes and releases jarMutex_ before saveMutex_ is taken, so the two are never held
    // together.
    for (const std::string& line : Lines())
        if (Lasting(line)) content += line + "\n";

    std::lock_guard guard(saveMutex_);
    const std::size_t slash = path_.rfind('/');
    // "/cookies.txt" has its slash at 0, leaving no folder to write into.
    if (slash == std::string::npos || slash == 0) return false;
    const std::string folder = path_.substr(0, slash);
    if (!MakeFolders(folder)) return false;
    std::string temporary = folder + "/.cookies-XXXXXX";
    UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd) return false;
    // fsync comes before the rename so the name never points at unwritten content; the rename
    // swaps in the new file in one step.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), content) &&
                         ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> NetscapeCookieFor(const std::vector<std::string>& lines,
                                             std::string_view host, std::string_view path,
                                             bool secure, std::string_view name, long long now) {
    const std::string lowerHost = Lower(std::string(host));
    std::optional<std::string> value;
    std::size_t longestPath = 0;
    for (std::string line : lines) {
        // An HttpOnly cookie still goes with the request.
        if (line.rfind("#HttpOnly_", 0) == 0) line.erase(0, 10);
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Netscape fields: domain, subdomain flag, path, secure, expiry, name, value.
        if (fields.size() != 7 || fields[5] != name) continue;
        std::string domain = Lower(fields[0]);
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        const bool sameHost = domain == lowerHost;
        const bool under = fields[1] == "TRUE" && lowerHost.size() > domain.size() &&
                           lowerHost.ends_with("." + domain);
        const std::string& cookiePath = fields[2];
        // A cookie path of "/share" covers "/share/verify" but not "/shared".
        const bool onPath = path.starts_with(cookiePath) &&
                            (path.size() == cookiePath.size() || cookiePath.ends_with('/') ||
                             path[cookiePath.size()] == '/');
        // A field that is not a number reads as 0, a cookie of this run.
        const long long expires = std::atoll(fields[4].c_str());
        if (!(sameHost || under) || !onPath || (fields[3] == "TRUE" && !secure) ||
            (expires != 0 && expires <= now) || (value && cookiePath.size() <= longestPath))
            continue;
        value = fields[6];
        longestPath = cookiePath.size();
    }
    return value;
}

std::string DefaultCookieFilePath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/lunvexa/cookies.txt";
    const char* home = std::getenv("HOME");
    // Without HOME, the path begins at "/.local".
    return std::string(home != nullptr ? home : "") + "/.local/state/lunvexa/cookies.txt";
}

std::shared_ptr<CurlCookieStore> ProcessCookieStore() {
    // Made once, on the first call, even with threads; every caller shares the same store.
    static std::shared_ptr<CurlCookieStore> store =
        std::make_shared<CurlCookieStore>(DefaultCookieFilePath());
    return store;
}

}  // namespace lunvexa
