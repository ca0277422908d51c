/*
 * Replaces the running program on POSIX systems. The download is renamed aside, and a shell script
 * built from the program's folder, name, process id and file mode is written to a private
 * temporary folder. The script is started without waiting, and the program ends with code 0
 * whether or not any of that worked.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/command_line.h"
#include "foundation/services.h"
#include "update/replace_restart.h"
#include "update/update_script.h"

namespace lunvexa {

Text SetDownloadAside(const Text& folder) {
    constexpr const char* kAside = "UP.tmp.ready";
    const Text download = InFolder(folder, "UP.tmp", '/');
    // Returns the name only; if the rename fails, the download keeps its own name.
    return ::rename(download.c_str(), InFolder(folder, kAside, '/').c_str()) == 0 ? kAside
                                                                                  : "UP.tmp";
}

void ReplaceAndRestart() {
    PosixScriptValues values;
    values.folder = CurrentDirectory();
    values.downloadName = SetDownloadAside(values.folder);
    values.exeName = ExecutableName();
    values.programPid = static_cast<long>(::getpid());
    struct stat st;
    if (::stat(InFolder(values.folder, values.exeName, '/').c_str(), &st) == 0)
        values.mode = st.st_mode & 0777;

    // A folder of our own: a fixed name in a shared folder could be a planted link.
    Text folder = ConcatText(TempFolderPath(), "lunvexa-update-XXXXXX");
    // mkdtemp fills in the XXXXXX in place; if it fails, no script runs.
    if (::mkdtemp(folder.data()) != nullptr) {
        values.scriptFolder = folder;
        values.scriptName = "update.sh";
        const Text script = InFolder(folder, values.scriptName, '/');
        // A script that cannot be written or started is removed along with its folder.
        if (!WriteFileBytes(script, ToBytes(PosixUpdateScript(values))) ||
            !RunProgram(ConcatText("/bin/sh ", QuoteArgument(script)), false, 1)) {
            ::unlink(script.c_str());
            ::rmdir(folder.c_str());
        }
    }
    EndProgram(0);
}

}  // namespace lunvexa
