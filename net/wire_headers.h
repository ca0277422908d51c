// How the Internet client turns added header text into the header lines it
// sends, and how it reports the header lines it received. The curl adapter
// follows these rules so that both builds put the same lines on the wire and
// hand back the same raw-header text.
//
// Every header line the program sends is built and checked here: a value
// that would end its line (CR, LF) or cut it short (NUL) makes the request
// refused, never split into lines, so that no value taken from a server can
// add a header or a second request.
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

// No CR, LF or NUL.
bool IsHeaderValueSafe(std::string_view value);
// "Name: value"; nothing when the value is not safe or the name is empty or
// holds ":" or a blank or control byte.
std::optional<Text> HeaderLine(std::string_view name, std::string_view value);
// The line and its CR LF added to header text; false, and the text left as it
// was, when HeaderLine refuses it.
bool AppendHeaderLine(Text& headers, std::string_view name, std::string_view value);
// Header text as a request carries it: lines ended by CR LF (the last one may
// lack it), with no CR or LF apart from those ends and no NUL.
bool IsSendableHeaderText(std::string_view text);
// A request target (path and query) or host name: no control byte (below
// 0x20, or 0x7F) that could end the request line or the Host line.
bool IsRequestLineSafe(std::string_view text);

// Lines split at CR LF; lines without ":" are left out; name and value lose
// the spaces and tabs around them. Nothing for text that is not sendable.
std::optional<std::vector<HeaderField>> ParseHeaderFields(std::string_view text);

// A field replaces an earlier one of the same name (letter case aside), and
// the new one goes last.
void AddReplacing(std::vector<HeaderField>& list, const std::vector<HeaderField>& fields);

Text FieldLine(const HeaderField& field);

// An accept type as the Accept line carries it: one CR LF at its end is
// dropped; nothing when it holds another line end or a NUL.
std::optional<Text> AcceptTypeValue(std::string_view type);

// The header lines a request sends after its Host line, in order: the accept
// types, Content-Length for POST, the user agent, then the added ones.
// Nothing when the agent, an accept type or the added text is not safe.
std::optional<std::vector<HeaderField>> RequestFields(std::string_view verb, std::size_t bodyLength,
                                                      const Text& agent,
                                                      const std::vector<Text>& acceptTypes,
                                                      std::string_view addedHeaders);

// A received status line as reported: version, code and reason, one space
// between each, the reason kept as it came.
Text NormalizedStatusLine(std::string_view line);
// A received header line as "Name: value"; empty for a line without ":".
std::optional<Text> NormalizedHeaderLine(std::string_view line);

}  // namespace lunvexa
