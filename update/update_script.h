// The texts of the scripts that replace the running program by the
// downloaded UP.tmp once the program has ended, and start the new one.
#pragma once

#include "foundation/text.h"

namespace lunvexa {

// Tries of the script's rename loop, a second apart.
constexpr int kRenameTries = 30;

// Batch file for the Windows command interpreter; it names every file by its
// full path and so runs from any current folder. folder has no trailing
// backslash unless it is a drive root; exeName is the executable's file name.
Text WindowsUpdateScript(const Text& folder, const Text& exeName, int renameTries = kRenameTries);

struct PosixScriptValues {
    Text folder;                   // the program's folder
    Text exeName;                  // the executable's file name
    long programPid = 0;           // the process that asked for the update
    unsigned mode = 0755;          // permission bits the new executable gets
    Text scriptFolder;             // private folder holding the script, removed at the end
    Text scriptName;               // the script's file name in scriptFolder
    Text downloadName = "UP.tmp";  // the downloaded program's file name in folder
};

// Shell script for /bin/sh doing the same on Linux: it waits up to 10 s for
// the program to end and then ends it, renames the download over it within
// the folder, starts it and removes itself. Other copies of the program go on
// running the old build.
Text PosixUpdateScript(const PosixScriptValues& v);

// A value for a shell script: single-quoted, safe for every byte.
Text ShellQuoted(const Text& value);

// Position of the last separator, not counting the second byte of a
// double-byte character; npos when there is none.
std::size_t LastSeparator(const Text& path, char separator);

// Path in folder, with one separator between them.
Text InFolder(const Text& folder, const Text& name, char separator);

}  // namespace lunvexa
