// Code-page conversions through iconv, sized and failing the way the system
// converters do: the system code page is GBK, a sequence a code page cannot
// read becomes one replacement character, and a character it cannot write
// becomes "?".
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "foundation/encoding.h"
#include "foundation/unique_iconv.h"

namespace lunvexa {
namespace {

constexpr char16_t kReplacementUnit = 0xFFFD;
constexpr char16_t kQuestionUnit = u'?';

bool IsDoubleByteLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::string CharsetOf(int codePage) {
    switch (codePage) {
        case kCodePageAnsi:
        case kCodePageGbk:
            return "CP936";
        case kCodePageBig5:
            return "CP950";
        case kCodePageUtf8:
            return "UTF-8";
        default:
            return "CP" + std::to_string(codePage);
    }
}

class Iconv {
  public:
    enum class Stop { kDone, kUnreadable, kFailed };

    Iconv(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}

    bool IsOpen() const { return static_cast<bool>(cd_); }

    // Converts until the input is used up or a sequence cannot be converted;
    // `in` is left at that sequence.
    Stop Convert(std::string_view& in, std::string& out) {
        char buffer[4096];
        while (true) {
            char* source = const_cast<char*>(in.data());
            std::size_t sourceLeft = in.size();
            char* target = buffer;
            std::size_t targetLeft = sizeof buffer;
            std::size_t r = iconv(cd_.get(), &source, &sourceLeft, &target, &targetLeft);
            int error = errno;
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            in.remove_prefix(in.size() - sourceLeft);
            if (r != static_cast<std::size_t>(-1)) return Stop::kDone;
            if (error == E2BIG) continue;
            return error == EILSEQ || error == EINVAL ? Stop::kUnreadable : Stop::kFailed;
        }
    }

  private:
    UniqueIconv cd_;
};

// Length of the ill-formed UTF-8 sequence at the start of `in`: its longest
// prefix that could still begin a character, at least one byte.
std::size_t IllFormedUtf8Length(std::string_view in) {
    unsigned char c = static_cast<unsigned char>(in[0]);
    int trail = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        trail = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        trail = 2;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        trail = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    std::size_t length = 1;
    for (int k = 0; k < trail && length < in.size(); ++k, ++length) {
        unsigned char t = static_cast<unsigned char>(in[length]);
        if (t < (k == 0 ? low : 0x80) || t > (k == 0 ? high : 0xBF)) break;
    }
    return length;
}

std::size_t UnreadableLength(std::string_view in, int codePage) {
    if (codePage == kCodePageUtf8) return IllFormedUtf8Length(in);
    return IsDoubleByteLead(static_cast<unsigned char>(in[0])) && in.size() > 1 ? 2 : 1;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The text read in a code page as UTF-16LE bytes; empty when the code page
// is unknown.
std::optional<std::string> Decode(std::string_view text, int codePage) {
    Iconv converter("UTF-16LE", CharsetOf(codePage));
    if (!converter.IsOpen()) return std::nullopt;
    char16_t replacement = codePage == kCodePageUtf8 ? kReplacementUnit : kQuestionUnit;
    std::string out;
    while (converter.Convert(text, out) != Iconv::Stop::kDone) {
        if (text.empty()) break;
        out.push_back(static_cast<char>(replacement & 0xFF));
        out.push_back(static_cast<char>(replacement >> 8));
        text.remove_prefix(UnreadableLength(text, codePage));
    }
    return out;
}

// UTF-16LE bytes written in a code page. A character the code page lacks
// becomes `defaultCharacter`, or ends the text when there is none.
std::optional<std::string> Encode(std::string_view units, int codePage,
                                  std::optional<std::string_view> defaultCharacter) {
    Iconv converter(CharsetOf(codePage), "UTF-16LE");
    if (!converter.IsOpen()) return std::nullopt;
    std::string out;
    while (converter.Convert(units, out) != Iconv::Stop::kDone) {
        if (units.size() < 2 || !defaultCharacter) break;
        out.append(*defaultCharacter);
        auto unitAt = [&](std::size_t i) {
            return static_cast<unsigned char>(units[i]) | static_cast<unsigned char>(units[i + 1])
                                                              << 8;
        };
        bool pair =
            units.size() >= 4 && (unitAt(0) & 0xFC00) == 0xD800 && (unitAt(2) & 0xFC00) == 0xDC00;
        units.remove_prefix(pair ? 4 : 2);
    }
    return out;
}

std::string DefaultCharacterOf(int codePage) {
    return codePage == kCodePageUtf8 ? "\xEF\xBF\xBD" : "?";
}

// Units the text takes in the system code page, its terminator included.
std::size_t AnsiUnitCount(std::string_view text) {
    std::size_t units = 1;
    for (std::size_t i = 0; i < text.size(); ++units)
        i += IsDoubleByteLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return units;
}

std::string_view UnitsUpToZero(std::string_view wide) {
    std::size_t i = 0;
    while (i + 1 < wide.size() && (wide[i] != 0 || wide[i + 1] != 0)) i += 2;
    return wide.substr(0, i);
}

}  // namespace

Bytes TextToWide(std::string_view text, int codePage) {
    text = UpToNul(text);
    std::size_t n = AnsiUnitCount(text);
    Bytes out = BlankBytes(static_cast<int>(2 * n));
    std::optional<std::string> units = Decode(text, codePage);
    // A conversion that needs more units than the system code page would is
    // refused whole: n zero units.
    if (units && units->size() / 2 + 1 <= n) out.replace(0, units->size(), *units);
    return out;
}

Text WideToText(std::string_view wide, int codePage) {
    std::string_view units = UnitsUpToZero(wide);
    std::optional<std::string> ansi = Encode(units, kCodePageAnsi, "?");
    std::optional<std::string> text = Encode(units, codePage, DefaultCharacterOf(codePage));
    if (!ansi || !text || text->size() + 1 > 2 * (ansi->size() + 1)) return {};
    return *text;
}

// iconv already sizes by the code pages themselves.
Text CodePageToUtf8(std::string_view text, int codePage) {
    return WideToText(TextToWide(text, codePage), kCodePageUtf8);
}

Text Big5ToGbk(std::string_view text) {
    std::optional<std::string> units = Decode(UpToNul(text), kCodePageBig5);
    if (!units) return {};
    return Encode(*units, kCodePageGbk, std::nullopt).value_or(Text());
}

}  // namespace lunvexa
