#include "net/wire_headers.h"

#include <algorithm>

namespace lunvexa {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Values never carry a line break onto the wire.
Text OneLine(std::string_view s) { return Text(s.substr(0, s.find_first_of("\r\n"))); }

}  // namespace

std::vector<HeaderField> ParseHeaderFields(std::string_view text) {
    std::vector<HeaderField> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = TrimBlanks(line.substr(0, colon));
        if (name.empty()) continue;
        fields.push_back({Text(name), OneLine(TrimBlanks(line.substr(colon + 1)))});
    }
    return fields;
}

void AddReplacing(std::vector<HeaderField>& list, const std::vector<HeaderField>& fields) {
    for (const HeaderField& field : fields) {
        std::erase_if(list, [&](const HeaderField& old) {
            return CompareText(old.name, field.name, false) == 0;
        });
        list.push_back(field);
    }
}

Text FieldLine(const HeaderField& field) { return ConcatText(field.name, ": ", field.value); }

std::vector<HeaderField> RequestFields(std::string_view verb, std::size_t bodyLength,
                                       const Text& agent, const std::vector<Text>& acceptTypes,
                                       std::string_view addedHeaders) {
    std::vector<HeaderField> list;
    if (!acceptTypes.empty()) {
        Text types;
        for (const Text& type : acceptTypes) types += (types.empty() ? "" : ", ") + type;
        list.push_back({"Accept", OneLine(types)});
    }
    if (verb == "POST") list.push_back({"Content-Length", std::to_string(bodyLength)});
    if (!agent.empty()) list.push_back({"User-Agent", OneLine(agent)});
    AddReplacing(list, ParseHeaderFields(addedHeaders));
    return list;
}

Text NormalizedStatusLine(std::string_view line) {
    line = WithoutLineEnd(line);
    const std::size_t versionEnd = std::min(line.find(' '), line.size());
    const std::string_view version = line.substr(0, versionEnd);
    std::string_view rest = line.substr(versionEnd);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t codeEnd = std::min(rest.find(' '), rest.size());
    const std::string_view code = rest.substr(0, codeEnd);
    const std::string_view reason = codeEnd < rest.size() ? rest.substr(codeEnd + 1) : std::string_view{};
    return ConcatText(version, " ", code, " ", reason);
}

std::optional<Text> NormalizedHeaderLine(std::string_view line) {
    line = WithoutLineEnd(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return ConcatText(TrimBlanks(line.substr(0, colon)), ": ", TrimBlanks(line.substr(colon + 1)));
}

}  // namespace lunvexa
