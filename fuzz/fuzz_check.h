// Invariants a harness asserts on every input. They stay on whatever the
// build type: a broken one is a finding, saved by libFuzzer as a reproducer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, \
                         __LINE__);                                                      \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace lunvexa::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// What may never reach a request line or a header line inside a value.
inline bool HasLineControl(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Walking by characters as Text does: a byte of 0x80 or above takes the next
// one with it, so an ASCII byte there is no character of its own.
inline bool HasCharacter(std::string_view text, char wanted) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == wanted) return true;
        if (static_cast<unsigned char>(text[i]) >= 0x80) ++i;
    }
    return false;
}

// What a built address or form may hold: visible ASCII, no blank, no control.
inline bool IsVisibleAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

inline bool IsPartOf(std::string_view part, std::string_view whole) {
    return whole.find(part) != std::string_view::npos;
}

// A request head: lines ended by CRLF, no bare CR or LF, one empty line at
// the very end and none before it.
inline bool IsWellFormedHead(std::string_view head) {
    if (head.size() < 4 || !head.ends_with("\r\n\r\n")) return false;
    const std::string_view lines = head.substr(0, head.size() - 2);
    if (lines.find("\r\n\r\n") != std::string_view::npos) return false;
    if (lines.find('\0') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == '\r' && (i + 1 == lines.size() || lines[i + 1] != '\n')) return false;
        if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace lunvexa::fuzz
