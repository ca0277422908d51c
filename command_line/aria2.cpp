/*
 * Checks an aria2 entry and writes it out two ways: as the lines of aria2's input file, and as a
 * whole HTTP POST that carries a JSON-RPC aria2.addUri call. Both builders first run
 * Aria2EntryFault, so no entry with a control byte, a separator in a name or a malformed header
 * reaches either output. The call is tagged with the id string from RpcId. ReadAddUriReply accepts
 * a result only when the reply carries that same string and its result is a 16-digit hex gid. Text
 * a server sends passes through Shown before it becomes a message.
 */
#include "command_line/aria2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "resolve/json_reader.h"
#include "transfer/reply.h"

namespace lunvexa {
namespace {

constexpr std::size_t kMostAddressBytes = 8192;
constexpr std::size_t kMostHeaderBytes = 8192;

bool PrintableAscii(std::string_view text, bool blankAllowed) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Rejects every byte below 0x20, DEL and every byte of 0x80 or above, and a blank unless
        // blankAllowed; addresses are checked with false, headers with true.
        if (c < 0x20 || c >= 0x7F || (c == ' ' && !blankAllowed)) return false;
    }
    return true;
}

bool HeaderNameByte(char c) {
    // Only ASCII letters, digits and '-' may form a header name, so "X_Y: 1" is refused.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// RpcId(7) is "lunvexa-7"; both the request and the reply check build it here, so they cannot
// disagree.
Text RpcId(int id) { return "lunvexa-" + std::to_string(id); }

// A server's words for a person: printable ASCII, at most 200 bytes.
Text Shown(std::string_view text) {
    Text out;
    for (char c : text.substr(0, 200)) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b >= 0x20 && b < 0x7F ? c : '?');
    }
    return out;
}

bool IsGid(std::string_view text) {
    // Exactly 16 hex digits of either case; 15 or 17 fail.
    if (text.size() != 16) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

}  // namespace

bool IsPlainHttpAddress(std::string_view address) {
    return (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) &&
           address.size() <= kMostAddressBytes && PrintableAscii(address, false);
}

std::optional<Text> Aria2EntryFault(const Aria2Entry& entry) {
    if (!IsPlainHttpAddress(entry.address))
        return Text("the address is not a plain http:// or https:// address");
    // The file name and each folder are checked by the same rules, through pointers into the
    // entry.
    std::vector<const Text*> names{&entry.outName};
    for (const Text& folder : entry.folders) names.push_back(&folder);
    for (const Text* name : names) {
        if (name->empty() || *name == "." || *name == "..") return Text("the file has no name");
        for (char ch : *name) {
            const auto c = static_cast<unsigned char>(ch);
            // Bytes of 0x80 and above are allowed here so that UTF-8 names pass; only C0 controls
            // and DEL are refused.
            if (c < 0x20 || c == 0x7F) return Text("the file name holds a control byte");
            if (c == '/' || c == '\\') return Text("the file name holds a path separator");
        }
    }
    // An empty md5 means "not known" and is skipped; otherwise only lowercase digits are accepted,
    // so "ABC…" fails.
    if (!entry.md5.empty() &&
        (entry.md5.size() != 32 || entry.md5.find_first_not_of("0123456789abcdef") != Text::npos))
        return Text("the md5 is not 32 hexadecimal digits");
    for (const Text& header : entry.headers) {
        // The name ends at the first ": " and must be nonempty: "Referer: x" gives colon 7, while
        // "X:y" finds no ": " and is refused.
        const auto colon = header.find(": ");
        if (colon == 0 || colon == Text::npos ||
            !std::all_of(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(colon),
                         HeaderNameByte))
            return Text("a header has no plain name");
        // The whole header, value included, must be printable ASCII, with blanks allowed.
        if (header.size() > kMostHeaderBytes || !PrintableAscii(header, true))
            return Text("a header holds a control byte or a byte outside ASCII");
    }
    return std::nullopt;
}

std::optional<Text> Aria2InputLines(const Aria2Entry& entry) {
    // The fault's text is dropped here; a caller that wants the reason calls Aria2EntryFault
    // itself.
    if (Aria2EntryFault(entry)) return std::nullopt;
    Text lines = entry.address + "\n  out=" + Aria2OutPath(entry) + "\n";
    if (!entry.md5.empty()) lines += "  checksum=md5=" + entry.md5 + "\n";
    for (const Text& header : entry.headers) lines += "  header=" + header + "\n";
    return lines;
}

Text Aria2OutPath(const Aria2Entry& entry) {
    Text path;
    // Each folder is followed by '/'; with no folders the path is just outName.
    for (const Text& folder : entry.folders) path += folder + "/";
    return path + entry.outName;
}

Text JsonEscaped(std::string_view utf8) {
    Text out;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<Text> Aria2AddUriRequest(const Address& rpc, std::string_view secret,
                                       const Aria2Entry& entry, int id) {
    if (Aria2EntryFault(entry)) return std::nullopt;
    // The authority and path go unescaped into the request line and the Host header, so a control
    // byte in either refuses the whole request.
    if (HasControlByte(rpc.authority) || HasControlByte(rpc.path)) return std::nullopt;
    Text body = "{\"jsonrpc\":\"2.0\",\"id\":\"" + RpcId(id) +
                "\",\"method\":\"aria2.addUri\",\"params\":[";
    // The secret, when given, is the first parameter, in the form "token:<secret>".
    if (!secret.empty()) body += "\"token:" + JsonEscaped(secret) + "\",";
    body += "[\"" + JsonEscaped(entry.address) + "\"],{\"out\":\"" +
            JsonEscaped(Aria2OutPath(entry)) + "\"";
    // The md5 is put in unescaped; Aria2EntryFault has already limited it to hex digits.
    if (!entry.md5.empty()) body += ",\"checksum\":\"md5=" + entry.md5 + "\"";
    if (!entry.headers.empty()) {
        body += ",\"header\":[";
        // Every element but the first is preceded by a comma.
        for (std::size_t i = 0; i < entry.headers.size(); ++i)
            body += (i ? ",\"" : "\"") + JsonEscaped(entry.headers[i]) + "\"";
        body += "]";
    }
    body += "}]}";
    // Content-Length counts the body's bytes; "Connection: close" lets the reader treat the
    // server's close as the end of the reply.
    return "POST " + rpc.path + " HTTP/1.1\r\nHost: " + rpc.authority +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

Aria2Answer ReadAddUriReply(std::string_view reply, int id) {
    if (reply.size() > kMostRpcReplyBytes) return {{}, "the reply is too long"};
    const std::size_t headLength = HeadLength(reply);
    // A head length of 0 is taken as "no complete head".
    const auto head = headLength ? ParseReplyHead(reply.substr(0, headLength)) : std::nullopt;
    if (!head) return {{}, "the reply is not HTTP"};
    std::string_view body = reply.substr(headLength);
    // A stated length cuts off any bytes beyond it, and a shorter body is an early end; with no
    // length, the rest of the reply is the body.
    if (head->contentLength) {
        if (static_cast<std::uint64_t>(*head->contentLength) > body.size())
            return {{}, "the reply ended early"};
        body = body.substr(0, static_cast<std::size_t>(*head->contentLength));
    }
    const auto json = ReadJson(body);
    const JsonValue* error = json ? json->Member("error") : nullptr;
    // aria2's error object is read before the HTTP status, so its message is reported even with a
    // non-200 status.
    if (error && error->kind == JsonValue::Kind::Object) {
        const JsonValue* message = error->Member("message");
        const JsonValue* code = error->Member("code");
        Text why =
            message && message->kind == JsonValue::Kind::String ? Shown(message->text) : Text{};
        // An empty message would read as no failure at all.
        if (why.empty()) why = "no reason given";
        // A numeric code is added to the reason, e.g. message "Unauthorized" with code 1 gives
        // "Unauthorized (code 1)".
        if (code && code->kind == JsonValue::Kind::Number)
            why += " (code " + Shown(code->text) + ")";
        return {{}, why};
    }
    if (head->status != 200) return {{}, "HTTP status " + std::to_string(head->status)};
    if (!json || json->kind != JsonValue::Kind::Object)
        return {{}, "the reply is not a JSON object"};
    const JsonValue* replyId = json->Member("id");
    // An id missing, not a string, or built for another call number is refused.
    if (!replyId || replyId->kind != JsonValue::Kind::String || replyId->text != RpcId(id))
        return {{}, "the reply answers another call"};
    const JsonValue* result = json->Member("result");
    if (!result || result->kind != JsonValue::Kind::String || !IsGid(result->text))
        return {{}, "the reply holds no download id"};
    // Success is a gid with an empty error; every failure above leaves the gid empty.
    return {result->text, {}};
}

}  // namespace lunvexa
