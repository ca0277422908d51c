// Whether a finished download may replace the running program: whole,
// signed by the maker, and a program this build can run, judged by its
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "foundation/process_files.h"
#include "foundation/text.h"

namespace lunvexa {

// Enough of a file's start to hold the headers looked at.
constexpr std::size_t kExecutableHeadSize = 4096;

// Reads from bytes held in memory.
FileBytesAt ReaderOf(Bytes bytes);

// A Windows program (not a library) for one of the machines.
bool IsPeProgram(std::string_view head, std::initializer_list<std::uint16_t> machines);

// A little-endian 64-bit Linux program for the machine: a fixed-address
// program, or a position-independent one (with or without an interpreter),
// never a shared library, even one that can also be run.
bool IsElfProgram(const FileBytesAt& read, std::uint16_t machine);

// The check of this build: PE on Windows, ELF on Linux, this processor.
bool IsNativeProgram(const FileBytesAt& read);

// What the engine and the disk tell of a finished download.
struct FinishedDownload {
    std::int32_t reportedSize = 0;  // carried by the engine's finished event
    std::int32_t writtenBytes = 0;  // the engine's count of bytes written to the file
    double announcedSize = 0.0;     // the total the engine announced
    std::optional<std::int64_t> fileSize;
    FileBytesAt read;
};

// The engine wrote as many bytes as it announced, it reported that total at
// the end, and the file has that size.
bool IsWholeDownload(const FinishedDownload& download);

// A whole download of a native program.
bool IsWholeNativeProgram(const FinishedDownload& download);

struct UpdateVerdict {
    std::optional<std::int64_t> programSize;  // without the signature; empty: refused
    Text refusal;                             // why, for the record
};

// A whole download, signed with publicKey (program_signature.h), whose
// signed bytes are a native program.
UpdateVerdict JudgeDownload(const FinishedDownload& download, std::string_view publicKey);

}  // namespace lunvexa
