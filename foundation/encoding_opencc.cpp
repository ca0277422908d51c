// Traditional to simplified Chinese, one character at a time, through the
// character table of the conversion library. Phrase tables are left out on
// purpose: they may change the length of the text.
#include <cstdio>
#include <memory>
#include <opencc/MarisaDict.hpp>
#include <unordered_map>

#include "foundation/encoding.h"
#include "foundation/unique_handle.h"

namespace lunvexa {
namespace {

// Loaded once; empty when the table is missing or unreadable.
const opencc::Dict* TraditionalCharacters() {
    static const std::shared_ptr<opencc::MarisaDict> table =
        []() -> std::shared_ptr<opencc::MarisaDict> {
        const UniqueFileStream file(std::fopen(LUNVEXA_OPENCC_DATA_DIR "/TSCharacters.ocd2", "rb"));
        if (!file) return nullptr;
        try {
            return opencc::MarisaDict::NewFromFile(file.get());
        } catch (...) {
            return nullptr;
        }
    }();
    return table.get();
}

// The simplified form of one double-byte GBK character, or the character
// itself when the table has none or GBK cannot write it in two bytes.
Text SimplifiedCharacter(std::string_view character, const opencc::Dict& table) {
    Text utf8 = WideToText(TextToWide(character, kCodePageGbk), kCodePageUtf8);
    if (utf8.empty()) return Text(character);
    opencc::Optional<const opencc::DictEntry*> entry = table.Match(utf8.data(), utf8.size());
    if (entry.IsNull()) return Text(character);
    Text simplified = Utf8ToGbk(entry.Get()->GetDefault());
    if (simplified.size() != 2 || static_cast<unsigned char>(simplified[0]) < 0x81)
        return Text(character);
    return simplified;
}

}  // namespace

Text ToSimplifiedChinese(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    const opencc::Dict* table = TraditionalCharacters();
    if (!table) return Text(text);
    Text out(text);
    std::unordered_map<std::string_view, Text> seen;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x81 || lead > 0xFE || i + 1 == text.size()) {
            ++i;
            continue;
        }
        std::string_view character = text.substr(i, 2);
        auto found = seen.find(character);
        if (found == seen.end())
            found = seen.emplace(character, SimplifiedCharacter(character, *table)).first;
        out.replace(i, 2, found->second);
        i += 2;
    }
    return out;
}

}  // namespace lunvexa
