#include "update/download_check.h"

#include <algorithm>

namespace lunvexa {
namespace {

std::uint32_t ReadLe(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

constexpr std::uint16_t kPeExecutableImage = 0x0002;
constexpr std::uint16_t kPeDll = 0x2000;

}  // namespace

bool IsPeProgram(std::string_view head, std::initializer_list<std::uint16_t> machines) {
    if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return false;
    const std::size_t pe = ReadLe(head, 0x3C, 4);
    if (pe > head.size() || head.size() - pe < 24) return false;
    if (head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    const auto machine = static_cast<std::uint16_t>(ReadLe(head, pe + 4, 2));
    const auto characteristics = ReadLe(head, pe + 22, 2);
    return std::find(machines.begin(), machines.end(), machine) != machines.end() &&
           (characteristics & kPeExecutableImage) != 0 && (characteristics & kPeDll) == 0;
}

bool IsElfProgram(std::string_view head, std::uint16_t machine) {
    constexpr int kClass64 = 2, kLittleEndian = 1, kExecutable = 2, kPositionIndependent = 3;
    if (head.size() < 64 || head.substr(0, 4) != "\x7f" "ELF") return false;
    if (head[4] != kClass64 || head[5] != kLittleEndian) return false;
    const auto type = ReadLe(head, 16, 2);
    return (type == kExecutable || type == kPositionIndependent) && ReadLe(head, 18, 2) == machine;
}

bool IsNativeProgram(std::string_view head) {
#if defined(_WIN32) && defined(__x86_64__)
    return IsPeProgram(head, {0x8664, 0x014C});
#elif defined(_WIN32) && defined(__aarch64__)
    return IsPeProgram(head, {0xAA64});
#elif defined(_WIN32)
    return IsPeProgram(head, {0x014C});
#elif defined(__x86_64__)
    return IsElfProgram(head, 62);
#elif defined(__aarch64__)
    return IsElfProgram(head, 183);
#else
#error "no program format known for this processor"
#endif
}

bool IsWholeNativeProgram(std::int32_t reportedSize, double announcedSize,
                          std::optional<std::int64_t> fileSize, std::string_view head) {
    return reportedSize > 0 && static_cast<double>(reportedSize) == announcedSize && fileSize == reportedSize &&
           IsNativeProgram(head);
}

}  // namespace lunvexa
