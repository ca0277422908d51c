// Whether a finished download may replace the running program: whole, and a
// program this build can run, judged by its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace lunvexa {

// Enough of a file's start to hold the headers looked at.
constexpr std::size_t kExecutableHeadSize = 4096;

// A Windows program (not a library) for one of the machines.
bool IsPeProgram(std::string_view head, std::initializer_list<std::uint16_t> machines);

// A little-endian 64-bit Linux program (position-independent or not) for the machine.
bool IsElfProgram(std::string_view head, std::uint16_t machine);

// The check of this build: PE on Windows, ELF on Linux, this processor.
bool IsNativeProgram(std::string_view head);

// The size the engine reported at the end equals the announced total and the
// size of the file on disk, and the file's start is a native program.
bool IsWholeNativeProgram(std::int32_t reportedSize, double announcedSize,
                          std::optional<std::int64_t> fileSize, std::string_view head);

}  // namespace lunvexa
