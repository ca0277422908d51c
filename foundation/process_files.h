// Replacing the running program by the downloaded UP.tmp, and the few file
// and process facilities of the platform that the update needs. Paths are
// the platform's own bytes (the ANSI code page on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/text.h"
#include "update/download_check.h"

namespace lunvexa {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Writes the replace script, starts it hidden and detached, and ends the
// program with exit code 0.
[[noreturn]] void ReplaceAndRestart();

// The name under which the replace script is to find the download in folder,
// called while this program still holds UP.tmp. On Linux the download is
// renamed out of other copies' way first: once the program has ended its lock
// is gone, and a copy taking UP.tmp before the script has moved it would
// empty it. On Windows another copy can only remove it, which leaves the old
// program in place; the name stays.
Text SetDownloadAside(const Text& folder);

// No trailing separator unless the directory is a root; empty when unreadable.
Text CurrentDirectory();
// The running executable's file name without its folder.
Text ExecutableName();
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
bool RemoveFile(const Text& path);
// Size of a file (not a folder); empty when there is none.
std::optional<std::int64_t> FileSize(const Text& path);
// Up to count bytes from the file's start; empty when it cannot be read.
Bytes ReadFileStart(const Text& path, std::size_t count);
// Up to count bytes from offset; fewer at the file's end, empty when it cannot be read.
Bytes ReadFileAt(const Text& path, std::uint64_t offset, std::size_t count);
// Reads the file at path, opened anew for each read.
FileBytesAt FileReader(const Text& path);

}  // namespace lunvexa
