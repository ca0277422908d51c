#include "command_line/aria2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "update/download/reply.h"

namespace lunvexa {
namespace {

constexpr std::size_t kMostAddressBytes = 8192;
constexpr std::size_t kMostHeaderBytes = 8192;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool PrintableAscii(std::string_view text, bool blankAllowed) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || (c == ' ' && !blankAllowed)) return false;
    }
    return true;
}

bool HeaderNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

Text RpcId(int id) { return "lunvexa-" + std::to_string(id); }

// A strict reader of the JSON an RPC reply holds, nested at most kMostDepth deep.
struct Json {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    Text text;  // a string's UTF-8 contents, or a number as written
    std::vector<Json> items;
    std::vector<std::pair<Text, Json>> members;

    const Json* Member(std::string_view name) const {
        if (kind != Kind::Object) return nullptr;
        for (const auto& [key, value] : members)
            if (key == name) return &value;
        return nullptr;
    }
};

class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    std::optional<Json> Document() {
        Json value;
        if (!Value(value, 0)) return std::nullopt;
        SkipBlanks();
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

  private:
    static constexpr int kMostDepth = 16;

    void SkipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool Value(Json& out, int depth) {
        if (depth > kMostDepth) return false;
        SkipBlanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return Object(out, depth);
        if (c == '[') return Array(out, depth);
        if (c == '"') {
            out.kind = Json::Kind::String;
            return String(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = Json::Kind::Boolean;
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Word("null");
        return Number(out);
    }

    bool Object(Json& out, int depth) {
        out.kind = Json::Kind::Object;
        ++at_;
        if (Take('}')) return true;
        do {
            SkipBlanks();
            Text key;
            Json value;
            if (!String(key) || !Take(':') || !Value(value, depth + 1)) return false;
            out.members.emplace_back(std::move(key), std::move(value));
        } while (Take(','));
        return Take('}');
    }

    bool Array(Json& out, int depth) {
        out.kind = Json::Kind::Array;
        ++at_;
        if (Take(']')) return true;
        do {
            Json value;
            if (!Value(value, depth + 1)) return false;
            out.items.push_back(std::move(value));
        } while (Take(','));
        return Take(']');
    }

    bool Number(Json& out) {
        out.kind = Json::Kind::Number;
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (!digits()) return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        out.text = Text(text_.substr(start, at_ - start));
        return true;
    }

    bool Hex4(unsigned& unit) {
        if (at_ + 4 > text_.size()) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool String(Text& out) {
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
            if (const auto k = kFrom.find(e); k != std::string_view::npos) {
                out.push_back(kTo[k]);
                continue;
            }
            if (e != 'u') return false;
            unsigned unit = 0;
            if (!Hex4(unit)) return false;
            char32_t cp = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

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
    if (text.size() != 16) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

}  // namespace

bool IsPlainAddress(std::string_view address) {
    return (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) &&
           address.size() <= kMostAddressBytes && PrintableAscii(address, false);
}

std::optional<Text> Aria2EntryFault(const Aria2Entry& entry) {
    if (!IsPlainAddress(entry.address))
        return Text("the address is not a plain http:// or https:// address");
    if (entry.outName.empty() || entry.outName == "." || entry.outName == "..")
        return Text("the file has no name");
    for (char ch : entry.outName) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return Text("the file name holds a control byte");
        if (c == '/' || c == '\\') return Text("the file name holds a path separator");
    }
    for (const Text& header : entry.headers) {
        const auto colon = header.find(": ");
        if (colon == 0 || colon == Text::npos ||
            !std::all_of(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(colon),
                         HeaderNameByte))
            return Text("a header has no plain name");
        if (header.size() > kMostHeaderBytes || !PrintableAscii(header, true))
            return Text("a header holds a control byte or a byte outside ASCII");
    }
    return std::nullopt;
}

std::optional<Text> Aria2InputLines(const Aria2Entry& entry) {
    if (Aria2EntryFault(entry)) return std::nullopt;
    Text lines = entry.address + "\n  out=" + entry.outName + "\n";
    for (const Text& header : entry.headers) lines += "  header=" + header + "\n";
    return lines;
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
    if (HasControlByte(rpc.authority) || HasControlByte(rpc.path)) return std::nullopt;
    Text body = "{\"jsonrpc\":\"2.0\",\"id\":\"" + RpcId(id) +
                "\",\"method\":\"aria2.addUri\",\"params\":[";
    if (!secret.empty()) body += "\"token:" + JsonEscaped(secret) + "\",";
    body += "[\"" + JsonEscaped(entry.address) + "\"],{\"out\":\"" + JsonEscaped(entry.outName) + "\"";
    if (!entry.headers.empty()) {
        body += ",\"header\":[";
        for (std::size_t i = 0; i < entry.headers.size(); ++i)
            body += (i ? ",\"" : "\"") + JsonEscaped(entry.headers[i]) + "\"";
        body += "]";
    }
    body += "}]}";
    return "POST " + rpc.path + " HTTP/1.1\r\nHost: " + rpc.authority +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

Aria2Answer ReadAddUriReply(std::string_view reply, int id) {
    if (reply.size() > kMostRpcReplyBytes) return {{}, "the reply is too long"};
    const std::size_t headLength = HeadLength(reply);
    const auto head = headLength ? ParseReplyHead(reply.substr(0, headLength)) : std::nullopt;
    if (!head) return {{}, "the reply is not HTTP"};
    std::string_view body = reply.substr(headLength);
    if (head->contentLength) {
        if (static_cast<std::uint64_t>(*head->contentLength) > body.size())
            return {{}, "the reply ended early"};
        body = body.substr(0, static_cast<std::size_t>(*head->contentLength));
    }
    const auto json = JsonReader(body).Document();
    const Json* error = json ? json->Member("error") : nullptr;
    if (error && error->kind == Json::Kind::Object) {
        const Json* message = error->Member("message");
        const Json* code = error->Member("code");
        Text why = message && message->kind == Json::Kind::String ? Shown(message->text)
                                                                   : Text("no reason given");
        if (code && code->kind == Json::Kind::Number) why += " (code " + Shown(code->text) + ")";
        return {{}, why};
    }
    if (head->status != 200) return {{}, "HTTP status " + std::to_string(head->status)};
    if (!json || json->kind != Json::Kind::Object) return {{}, "the reply is not a JSON object"};
    const Json* replyId = json->Member("id");
    if (!replyId || replyId->kind != Json::Kind::String || replyId->text != RpcId(id))
        return {{}, "the reply answers another call"};
    const Json* result = json->Member("result");
    if (!result || result->kind != Json::Kind::String || !IsGid(result->text))
        return {{}, "the reply holds no download id"};
    return {result->text, {}};
}

}  // namespace lunvexa
