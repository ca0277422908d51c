/*
 * Builds the scripts that replace the running program with the downloaded UP.tmp and start it
 * again: a batch file for Windows and an sh script elsewhere. Values go into each script quoted
 * for its shell, and paths are joined by InFolder, which adds a separator only when the folder
 * lacks a trailing one. The batch script kills the program, retries the move up to renameTries
 * times and deletes itself. The sh script waits for the old pid to leave the old file, kills it if
 * needed, moves the file, starts it, and removes itself and its folder.
 */
#include "update/update_script.h"

#include <cstdio>

namespace lunvexa {
namespace {

// In a batch file % starts a variable even inside quotes.
Text BatchLiteral(const Text& value) { return ReplaceSubtext(value, "%", "%%"); }

Text Quoted(const Text& value) { return ConcatText("\"", value, "\""); }

}  // namespace

// Gives npos when the separator never appears.
std::size_t LastSeparator(const Text& path, char separator) {
    std::size_t last = Text::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == separator)
            last = i;
        else if (IsLeadByte(static_cast<unsigned char>(path[i])))
            ++i;  // a trail byte may equal the backslash
    }
    return last;
}

Text InFolder(const Text& folder, const Text& name, char separator) {
    // For "C:\" (size 3) the last backslash is at 2, and 2+1 == 3, so the result is "C:\UP.tmp".
    // "C:\a" gets a separator added. For an empty folder, npos+1 wraps to 0 and the name is joined
    // directly.
    if (LastSeparator(folder, separator) + 1 == folder.size()) return ConcatText(folder, name);
    return ConcatText(folder, std::string(1, separator), name);
}

Text WindowsUpdateScript(const Text& folder, const Text& exeName, int renameTries) {
    const Text exe = Quoted(BatchLiteral(exeName));
    const Text program = Quoted(BatchLiteral(InFolder(folder, exeName, '\\')));
    const Text download = Quoted(BatchLiteral(InFolder(folder, "UP.tmp", '\\')));
    // A backslash before the closing quote would escape it for the starter.
    const bool root = LastSeparator(folder, '\\') + 1 == folder.size();
    const Text startIn = Quoted(BatchLiteral(root ? ConcatText(folder, ".") : folder));
    const Text ifDownloaded = ConcatText("if exist ", download, " ");
    // The loop goes on only while UP.tmp still exists, so a successful move ends it, as does
    // reaching renameTries.
    const Text ifTriesLeft =
        ConcatText(ifDownloaded, "if %tries% lss ", NumberToText(renameTries), " ");
    const char* const crlf = "\r\n";
    return ConcatText("@echo off", crlf, ifDownloaded, "if exist ", program, " taskkill /f /t /im ",
                      exe, crlf, "set tries=0", crlf, ":kesto", crlf,
                      // One step: the old program stays until the new one takes its name,
                      // and stays when it cannot (still running, or the download held open).
                      ifDownloaded, "move /y ", download, " ", program, " >nul 2>nul", crlf,
                      ifDownloaded, "set /a tries+=1 >nul", crlf, ifTriesLeft,
                      "ping -n 2 127.0.0.1 >nul", crlf, ifTriesLeft, "goto kesto", crlf,
                      "start \"\" /d ", startIn, " ", program, crlf, "Del %0", crlf, "Exit");
}

Text ShellQuoted(const Text& value) {
    // Each ' becomes '\'' (close the quote, add an escaped quote, reopen it), so "it's" becomes
    // 'it'\''s'.
    return ConcatText("'", ReplaceSubtext(value, "'", "'\\''"), "'");
}

Text PosixUpdateScript(const PosixScriptValues& v) {
    char mode[8];
    // Keeps only the permission bits, written in octal: a mode of 0100755 gives "755" for chmod.
    std::snprintf(mode, sizeof mode, "%o", v.mode & 0777u);
    return ConcatText(
        "#!/bin/sh\n", "folder=", ShellQuoted(v.folder), "\n",
        "old=", ShellQuoted(InFolder(v.folder, v.exeName, '/')), "\n",
        "new=", ShellQuoted(InFolder(v.folder, v.downloadName, '/')), "\n",
        "here=", ShellQuoted(v.scriptFolder), "\n", "pid=", NumberToText(v.programPid), "\n",
        "if [ -f \"$new\" ]; then\n", "  tries=0\n",
        "  while [ \"/proc/$pid/exe\" -ef \"$old\" ] && [ $tries -lt 100 ]; do\n",
        "    sleep 0.1; tries=$((tries + 1))\n", "  done\n",
        "  [ \"/proc/$pid/exe\" -ef \"$old\" ] && kill -9 \"$pid\" 2>/dev/null\n", "  chmod ", mode,
        " \"$new\"\n", "  tries=0\n", "  until mv -f \"$new\" \"$old\"; do\n",
        "    tries=$((tries + 1)); [ $tries -ge ", NumberToText(kRenameTries), " ] && break\n",
        "    sleep 1\n", "  done\n", "  cd \"$folder\" && \"$old\" </dev/null >/dev/null 2>&1 &\n",
        "fi\n", "rm -f \"$here\"/", ShellQuoted(v.scriptName), "\n", "rmdir \"$here\"\n");
}

}  // namespace lunvexa
