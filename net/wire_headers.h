// How the Internet client turns added header text into the header lines it
// sends, and how it reports the header lines it received. The curl adapter
// follows these rules so that both builds put the same lines on the wire and
// hand back the same raw-header text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

struct HeaderField {
    Text name;
    Text value;
    bool operator==(const HeaderField&) const = default;
};

// Lines split at LF (a CR before it dropped); lines without ":" are left
// out; name and value lose the spaces and tabs around them.
std::vector<HeaderField> ParseHeaderFields(std::string_view text);

// A field replaces an earlier one of the same name (letter case aside), and
// the new one goes last.
void AddReplacing(std::vector<HeaderField>& list, const std::vector<HeaderField>& fields);

Text FieldLine(const HeaderField& field);

// The header lines a request sends after its Host line, in order: the accept
// types, Content-Length for POST, the user agent, then the added ones.
std::vector<HeaderField> RequestFields(std::string_view verb, std::size_t bodyLength,
                                       const Text& agent, const std::vector<Text>& acceptTypes,
                                       std::string_view addedHeaders);

// A received status line as reported: version, code and reason, one space
// between each, the reason kept as it came.
Text NormalizedStatusLine(std::string_view line);
// A received header line as "Name: value"; empty for a line without ":".
std::optional<Text> NormalizedHeaderLine(std::string_view line);

}  // namespace lunvexa
