/*
 * Builds one log line from fields and appends it to the file named by LUNVEXA_LOG. It also holds
 * the helpers that escape a value and drop credentials from an address. Each field goes through
 * WithoutSecrets first and LoggedValue last, so masking sees the raw text.
 */
#include "foundation/diagnostic_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/log_file.h"
#include "foundation/secret_redaction.h"

namespace lunvexa {

Text LoggedValue(std::string_view value) {
    Text out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash itself is escaped too, so a value holding the text \x09 cannot pass for an
        // escaped tab: it becomes \x5Cx09.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            // "\xNN" is four characters plus the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

Text WithoutCredentials(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
    const std::size_t at = address.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return Text(address);
    return ConcatText(address.substr(0, start), address.substr(start + at + 1));
}

void AppendLogLine(std::initializer_list<std::string_view> fields) {
    const char* path = std::getenv("LUNVEXA_LOG");
    // Unset or empty means no line is built and no file is touched.
    if (path == nullptr || *path == '\0') return;
    Text line;
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        if (field != fields.begin()) line += '\t';
        line += LoggedValue(WithoutSecrets(*field));
    }
    line += '\n';
    // Records from several threads each get whole lines.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    AppendToLogFile(path, line);
}

}  // namespace lunvexa
