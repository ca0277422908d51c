// GBK <-> UTF-8 through iconv. A byte sequence the source code cannot
// decode, or a character the target cannot hold, becomes '?'.
#include <iconv.h>

#include <cerrno>

#include "foundation/unique_iconv.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {

std::string Convert(const char* to, const char* from, std::string_view in, bool fromUtf8) {
    const UniqueIconv cd(iconv_open(to, from));
    if (!cd) return {};
    std::string out;
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd.get(), &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An undecodable or unrepresentable character: replace it and go on.
        out.push_back('?');
        ++src;
        --left;
        if (fromUtf8) {
            // Skip the rest of a UTF-8 sequence so that one character gives one '?'.
            while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                ++src;
                --left;
            }
        }
    }
    return out;
}

}  // namespace

ToolkitString ToToolkit(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, false); }

Text FromToolkit(ToolkitStringView text) { return Convert("GBK", "UTF-8", text, true); }

}  // namespace lunvexa
