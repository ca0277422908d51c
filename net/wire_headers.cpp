/*
 * Builds and checks the header text a request sends, and tidies the status and header lines it
 * receives. Values headed out are checked before they join a line, so a bad value empties the
 * whole result instead of splitting a line. RequestFields joins parsing, accept types and name
 * replacement into the list in sending order.
 */
#include "net/wire_headers.h"

#include <algorithm>

namespace lunvexa {
namespace {

// Only spaces and tabs are trimmed; CR and LF stay and are handled by the line-end checks.
std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Strips any run of trailing CR and LF in any mix, so "200 OK\r\n" becomes "200 OK".
std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The cast keeps bytes of 0x80 and above from counting as control where char is signed.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A tab is a control byte here, so a tab in a name refuses it too.
bool IsFieldName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return IsControl(c) || c == ' ' || c == ':';
    });
}

}  // namespace

bool IsHeaderValueSafe(std::string_view value) {
    // The explicit length 3 puts the NUL in the searched set; the literal alone would end before
    // it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<Text> HeaderLine(std::string_view name, std::string_view value) {
    if (!IsFieldName(name) || !IsHeaderValueSafe(value)) return std::nullopt;
    return ConcatText(name, ": ", value);
}

bool AppendHeaderLine(Text& headers, std::string_view name, std::string_view value) {
    const std::optional<Text> line = HeaderLine(name, value);
    if (!line) return false;
    headers += *line + "\r\n";
    return true;
}

bool IsSendableHeaderText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') return false;
        // A CR must be followed by LF, so "A: b\r" is refused while "A: b\r\n" passes.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

bool IsRequestLineSafe(std::string_view text) {
    return std::none_of(text.begin(), text.end(), IsControl);
}

std::optional<std::vector<HeaderField>> ParseHeaderFields(std::string_view text) {
    if (!IsSendableHeaderText(text)) return std::nullopt;
    std::vector<HeaderField> fields;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        // A last line without CR LF is taken whole and ends the loop, so "A: 1\r\nB: 2" gives two
        // fields.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        // The first colon splits the line, so "Host: x:80" gives name "Host" and value "x:80";
        // blank lines are skipped.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = TrimBlanks(line.substr(0, colon));
        if (name.empty()) continue;
        fields.push_back({Text(name), Text(TrimBlanks(line.substr(colon + 1)))});
    }
    return fields;
}

void AddReplacing(std::vector<HeaderField>& list, const std::vector<HeaderField>& fields) {
    for (const HeaderField& field : fields) {
        // Every earlier field of that name goes, so a name repeated within fields keeps only its
        // last value.
        std::erase_if(list, [&](const HeaderField& old) {
            return CompareText(old.name, field.name, false) == 0;
        });
        list.push_back(field);
    }
}

Text FieldLine(const HeaderField& field) { return ConcatText(field.name, ": ", field.value); }

std::optional<Text> AcceptTypeValue(std::string_view type) {
    // Only one CR LF is dropped; "text/html\r\n\r\n" still holds a line end and is refused.
    if (type.ends_with("\r\n")) type.remove_suffix(2);
    if (!IsHeaderValueSafe(type)) return std::nullopt;
    return Text(type);
}

std::optional<std::vector<HeaderField>> RequestFields(std::string_view verb, std::size_t bodyLength,
                                                      const Text& agent,
                                                      const std::vector<Text>& acceptTypes,
                                                      std::string_view addedHeaders) {
    const std::optional<std::vector<HeaderField>> added = ParseHeaderFields(addedHeaders);
    if (!added || !IsHeaderValueSafe(agent)) return std::nullopt;
    std::vector<HeaderField> list;
    if (!acceptTypes.empty()) {
        Text types;
        for (const Text& type : acceptTypes) {
            const std::optional<Text> value = AcceptTypeValue(type);
            if (!value) return std::nullopt;
            types += (types.empty() ? "" : ", ") + *value;
        }
        list.push_back({"Accept", types});
    }
    // The verb must match "POST" exactly, letter case included.
    if (verb == "POST") list.push_back({"Content-Length", std::to_string(bodyLength)});
    if (!agent.empty()) list.push_back({"User-Agent", agent});
    // Added fields replace built ones of the same name, so an added "user-agent" drops the built
    // agent and goes last.
    AddReplacing(list, *added);
    return list;
}

Text NormalizedStatusLine(std::string_view line) {
    line = WithoutLineEnd(line);
    // The min turns a missing space into the line's end. "HTTP/1.1  200  OK" gives version
    // "HTTP/1.1", code "200" and reason " OK", which yields "HTTP/1.1 200  OK".
    const std::size_t versionEnd = std::min(line.find(' '), line.size());
    const std::string_view version = line.substr(0, versionEnd);
    std::string_view rest = line.substr(versionEnd);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t codeEnd = std::min(rest.find(' '), rest.size());
    const std::string_view code = rest.substr(0, codeEnd);
    const std::string_view reason =
        codeEnd < rest.size() ? rest.substr(codeEnd + 1) : std::string_view{};
    return ConcatText(version, " ", code, " ", reason);
}

std::optional<Text> NormalizedHeaderLine(std::string_view line) {
    line = WithoutLineEnd(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return ConcatText(TrimBlanks(line.substr(0, colon)), ": ", TrimBlanks(line.substr(colon + 1)));
}

}  // namespace lunvexa
