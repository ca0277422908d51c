/*
 * A recursive-descent JSON reader over a string_view that builds JsonValue trees. Reader::Value
 * looks at the first non-blank byte to choose object, array, string, literal or number, and
 * recurses for members and items with depth one higher. Take and SkipBlanks let blanks appear
 * between any tokens. One Reader counts every value it starts in values_, so the limit covers the
 * whole text. ReadJson additionally requires nothing but blanks after the value.
 */
#include "resolve/json_reader.h"

namespace lunvexa {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    std::optional<JsonValue> Value(std::size_t depth) {
        SkipBlanks();
        // values_ grows before the kind is known, so every value, containers included, counts once
        // toward kJsonValueLimit.
        if (at_ >= text_.size() || ++values_ > kJsonValueLimit) return std::nullopt;
        JsonValue value;
        const char c = text_[at_];
        // Only containers are checked: with a limit of 24, containers at depths 0 to 23 pass, so
        // at most 24 may nest.
        if ((c == '{' || c == '[') && depth >= kJsonDepthLimit) return std::nullopt;
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++at_;
            // Empty object; Take allows blanks before the '}'.
            if (Take('}')) return value;
            do {
                SkipBlanks();
                // Member names must be strings; duplicate names are all kept in order, and Member
                // returns the first of them.
                std::optional<std::string> name = String();
                if (!name || !Take(':')) return std::nullopt;
                std::optional<JsonValue> member = Value(depth + 1);
                if (!member) return std::nullopt;
                value.names.push_back(std::move(*name));
                value.items.push_back(std::move(*member));
            } while (Take(','));
            return Take('}') ? std::optional(std::move(value)) : std::nullopt;
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++at_;
            if (Take(']')) return value;
            do {
                // A trailing comma as in [1,] reaches ']' here, which no number begins, so the
                // array fails.
                std::optional<JsonValue> item = Value(depth + 1);
                if (!item) return std::nullopt;
                value.items.push_back(std::move(*item));
            } while (Take(','));
            return Take(']') ? std::optional(std::move(value)) : std::nullopt;
        }
        if (c == '"') {
            std::optional<std::string> s = String();
            if (!s) return std::nullopt;
            value.kind = JsonValue::Kind::String;
            value.text = std::move(*s);
            return value;
        }
        // Prefix match only; the byte after the word is left for the caller to accept or refuse.
        for (const char* word : {"true", "false", "null"}) {
            if (text_.substr(at_).starts_with(word)) {
                at_ += std::string_view(word).size();
                value.kind = word[0] == 'n' ? JsonValue::Kind::Null : JsonValue::Kind::Bool;
                // Null keeps empty text; booleans keep their word.
                if (word[0] != 'n') value.text = word;
                return value;
            }
        }
        std::optional<std::string> number = Number();
        if (!number) return std::nullopt;
        value.kind = JsonValue::Kind::Number;
        value.text = std::move(*number);
        return value;
    }

    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    std::size_t At() const { return at_; }

private:
    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Follows the JSON number grammar: an optional '-', then a single '0' or a run of digits, then
    // an optional fraction and exponent. For 01 this reads 0 and leaves the 1 behind.
    std::optional<std::string> Number() {
        const std::size_t start = at_;
        const auto digits = [this] {
            const std::size_t from = at_;
            while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
            return at_ > from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!digits())
            return std::nullopt;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return std::nullopt;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return std::nullopt;
        }
        // Longer literals are refused even when valid, which bounds every kept number text.
        if (at_ - start > 64) return std::nullopt;
        return std::string(text_.substr(start, at_ - start));
    }

    std::optional<unsigned> Hex4() {
        // Four hex digits give one UTF-16 unit, e.g. 00e9 gives 0xE9.
        if (text_.size() - at_ < 4) return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            v <<= 4;
            if (IsDigit(c))
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // Writes one to four bytes by range; cp is at most 0x10FFFF here, the largest value a
    // surrogate pair yields.
    static void PutUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A lone surrogate becomes U+FFFD, so the bytes stay valid UTF-8.
    std::optional<std::string> String() {
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        ++at_;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            // Raw control bytes must be escaped; other bytes, those above 0x7F included, are
            // copied unchecked.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::optional<unsigned> unit = Hex4();
                    if (!unit) return std::nullopt;
                    unsigned cp = *unit;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        const std::size_t back = at_;
                        std::optional<unsigned> low;
                        if (text_.substr(at_).starts_with("\\u")) {
                            at_ += 2;
                            low = Hex4();
                        }
                        if (low && *low >= 0xDC00 && *low < 0xE000) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            at_ = back;
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        cp = 0xFFFD;
                    }
                    PutUtf8(out, cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_;
    std::size_t values_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Member(std::string_view name) const {
    if (kind != Kind::Object) return nullptr;
    // Stops at the shorter of the two vectors.
    for (std::size_t i = 0; i < names.size() && i < items.size(); ++i)
        if (names[i] == name) return &items[i];
    return nullptr;
}

std::optional<std::string> JsonValue::Digits() const {
    if (kind != Kind::Number && kind != Kind::String) return std::nullopt;
    // At most 20 digits; a sign, point or exponent in the text refuses the value.
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return text;
}

std::optional<long long> JsonValue::Integer() const {
    if (kind != Kind::Number) return std::nullopt;
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    // At most 15 digits, so v stays below 10^15 and cannot overflow; a fraction or exponent hits a
    // non-digit and gives nothing.
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

std::optional<JsonValue> ReadJsonAt(std::string_view text, std::size_t at, std::size_t* end) {
    // at == size is allowed but gives nothing, since no value starts there.
    if (at > text.size()) return std::nullopt;
    Reader reader(text, at);
    std::optional<JsonValue> value = reader.Value(0);
    // end is written only on success.
    if (value && end) *end = reader.At();
    return value;
}

std::optional<JsonValue> ReadJson(std::string_view text) {
    std::size_t end = 0;
    std::optional<JsonValue> value = ReadJsonAt(text, 0, &end);
    if (!value) return std::nullopt;
    // A second Reader starting at end only skips trailing blanks, to check that they reach the end
    // of the text.
    Reader rest(text, end);
    rest.SkipBlanks();
    return rest.At() == text.size() ? value : std::nullopt;
}

}  // namespace lunvexa
