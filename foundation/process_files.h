// The few file and process services of the platform that the program needs,
// and where the running program itself lies. Paths are the platform's own
// bytes (the ANSI code page on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/text.h"

namespace lunvexa {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Up to count bytes of a file from offset: fewer at its end, none when it
// cannot be read there.
using FileBytesAt = std::function<Bytes(std::uint64_t offset, std::size_t count)>;

// No trailing separator unless the directory is a root; empty when unreadable.
Text CurrentDirectory();
// The running executable's full path; empty when the system does not say.
Text ExecutablePath();
// The running executable's file name without its folder.
Text ExecutableName();
// Makes the folder of the program's executable the current directory.
bool EnterProgramFolder();
// The folder for temporary files, ending in a separator.
Text TempFolderPath();
// Creates or empties the file and writes the bytes; false for an empty path
// or a file that cannot be written.
bool WriteFileBytes(const Text& path, const Bytes& bytes);
// Starts the command line (see command_line.h) as a new process with no
// inherited handles in the current directory. windowMode: 1 hidden,
// 2 normal, 3 minimised, 4 maximised, 5 normal without activation,
// 6 minimised without activation (clamped to 1..6). wait: until it has
// ended; otherwise it is left to run on its own. True when it was started.
bool RunProgram(const Text& commandLine, bool wait, int windowMode = 2);
// True for a file or a folder.
bool FileExists(const Text& path);
// True when the system says this user may not create files in the folder
// (a program installed by the package manager); false where it cannot say.
bool FolderRefusesWrites(const Text& folder);
bool RemoveFile(const Text& path);
// Size of a file (not a folder); empty when there is none.
std::optional<std::int64_t> FileSize(const Text& path);
// Up to count bytes from the file's start; empty when it cannot be read.
Bytes ReadFileStart(const Text& path, std::size_t count);
// Up to count bytes from offset; fewer at the file's end, empty when it cannot be read.
Bytes ReadFileAt(const Text& path, std::uint64_t offset, std::size_t count);
// Reads the file at path, opened anew for each read.
FileBytesAt FileReader(const Text& path);

#ifndef _WIN32
// Writes all of bytes, again after an interruption; false when a write fails.
bool WriteAll(int fd, std::string_view bytes);
#endif

}  // namespace lunvexa
