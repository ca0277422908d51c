// A file name a server gave, made fit to be created in a chosen folder.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace lunvexa {

// Windows also refuses < > : " | ? *, a trailing dot or blank, and device
// names such as CON or com1.txt.
enum class NameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr NameRules kLocalNameRules = NameRules::Windows;
#else
inline constexpr NameRules kLocalNameRules = NameRules::Posix;
#endif

// The most bytes a safe name holds (in UTF-8), below every file system's limit.
inline constexpr std::size_t kMostNameBytes = 240;

// A single path segment from a UTF-8 name: separators, control and
// direction-changing characters (and the rules' own) become "_", leading dots
// and blanks go, a reserved name gets a "_" in front, and a long one is cut
// keeping its extension. Nothing when no name is left.
std::optional<Text> SafeFileName(std::string_view utf8Name, NameRules rules);

// The folders a file's path in a share leads through ("/a/b/name.txt": a
// and b), each made safe as SafeFileName does, empty ones passed over. Nothing
// when a folder cannot be a name ("..", a name of dots): the file would
// leave its tree.
std::optional<std::vector<Text>> SafeFolders(std::string_view utf8Path, NameRules rules);

// The last segment of an address's path, percent-decoded and cut at either
// separator, made safe as SafeFileName does. Nothing when no name is left.
std::optional<Text> FileNameFromAddress(std::string_view address, NameRules rules);

}  // namespace lunvexa
