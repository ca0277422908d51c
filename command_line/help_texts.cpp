/*
 * Holds the help texts of the three programs as constant character arrays. Each text is built by
 * the compiler joining adjacent string literals, and the macros below splice in shared sections so
 * that the same wording appears wherever they are used. Every literal ends its line with "\n", so
 * a macro placed after a line starts a new line. VersionText builds the --version output at run
 * time from the program name and ProgramVersion.
 */
#include "command_line/help_texts.h"

#include "foundation/version.h"

namespace lunvexa {
namespace {

// The host and log variables. kWindowHelp uses this directly, and the two terminal texts use it
// through LUNVEXA_HELP_LOGIN_AND_ENVIRONMENT. The descriptions are indented to one column so the
// variable names line up, and each line ends with a backslash to continue the macro.
#define LUNVEXA_HOSTS_HELP                                                                \
    "  LUNVEXA_WEB_HOST      the service's share pages and interface, as host or\n"       \
    "                        host:port, reached over https (default pan.baidu.com);\n"    \
    "                        http://host:port names a local stand-in\n"                   \
    "  LUNVEXA_STORAGE_HOST  the storage host that plants the download cookie, the\n"     \
    "                        same way (default pcs.baidu.com)\n"                          \
    "  LUNVEXA_LOG           a file that gets one line for each web exchange, readable\n" \
    "                        by you alone; codes, signs and cookies are written as ...\n" \
    "  XDG_STATE_HOME        where the Linux build keeps its cookies, in\n"               \
    "                        lunvexa/cookies.txt (default ~/.local/state)\n"

// The login section. It is used only through LUNVEXA_HELP_LOGIN_AND_ENVIRONMENT, so the window's
// help has no Login part.
#define LUNVEXA_LOGIN_HELP                                                            \
    "Login:\n"                                                                        \
    "  Some shares answer only a signed-in account. Copy the BDUSS and STOKEN\n"      \
    "  cookies of your signed-in browser into a file, as BDUSS=...; STOKEN=... or\n"  \
    "  one NAME=VALUE a line, that only you can read (chmod 600), and give it with\n" \
    "  --cookie-file, or store it once with lunvexa-resolve --sign-in (on Linux in\n" \
    "  $XDG_STATE_HOME/lunvexa/login, on Windows sealed to your account in your\n"    \
    "  local application data). The cookie goes only over https to the service's\n"   \
    "  hosts, never to the address a file is downloaded from, a log or the screen.\n"

// How both terminal programs end their options, their login and the start of
// their environment; each adds its own variables after it.
#define LUNVEXA_HELP_LOGIN_AND_ENVIRONMENT            \
    "  -h, --help        print this help and end\n"   \
    "      --version     print the version and end\n" \
    "\n" LUNVEXA_LOGIN_HELP                           \
    "\n"                                              \
    "Environment:\n" LUNVEXA_HOSTS_HELP               \
    "  LUNVEXA_COOKIE_FILE   the login cookie's file when --cookie-file is not given\n"

}  // namespace

// The header's extern declaration, included above, gives these const arrays external linkage.
// Without it, a namespace-scope const array would be internal to this file. After the shared host
// lines, the window adds LUNVEXA_HOME_HOST, the one variable only it reads, and lists just the
// exit statuses 0 and 1.
const char kWindowHelp[] =
    "Usage: lunvexa [--help | --version]\n"
    "Opens the window: paste a share address, or the whole message the service's\n"
    "share button copies, press the resolve button, and the file's real download\n"
    "address appears, ready to copy. The update button replaces the program with\n"
    "the one in a share of the maker's.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and end\n"
    "      --version  print the version and end\n"
    "\n"
    "Environment:\n" LUNVEXA_HOSTS_HELP
    "  LUNVEXA_HOME_HOST     the maker's status and message pages read at start\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  the window could not be opened (no display)\n";

const char kGetHelp[] =
    "Usage: lunvexa-get [OPTION]... URL\n"
    "  or:  lunvexa-get [OPTION]... SHARE-ADDRESS-OR-MESSAGE\n"
    "Downloads one address over several connections, or every file of a share\n"
    "into a folder. A share may be given as the whole message the service's share\n"
    "button copies, with its extraction code. Names from the server are cleaned so\n"
    "that no file is written outside the folder. A file with NAME.aria2 beside it\n"
    "is not finished: the same command continues it (aria2c -c can too).\n"
    "\n"
    "Options:\n"
    "  -c N              connections per file, 1 to 64 (default 5)\n"
    "      --tries N     tries in a row without progress before a file is given\n"
    "                    up, its state kept (default 10)\n"
    "  -q, --quiet       print nothing but errors\n"
    "  -o NAME           for an address: the file to write (default: the name in\n"
    "                    the address); for a share: the folder (default: here)\n"
    "      --force       replace files that exist instead of stopping\n"
    "      --ca-file FILE  trust the certificates in FILE for https, besides\n"
    "                    the system's\n"
    "      --user-agent UA  the User-Agent of every request for a file (default\n"
    "                    netdisk;11.4.5.14, which the storage hosts expect)\n"
    "      --cookie-file FILE  your login cookie for a share that asks for one,\n"
    "                    from a file only you can read (see Login "
    "below)\n" LUNVEXA_HELP_LOGIN_AND_ENVIRONMENT
    "  LUNVEXA_CA_FILE       a CA file to trust when --ca-file is not given\n"
    "  LUNVEXA_USER_AGENT    the User-Agent when --user-agent is not given\n"
    "\n"
    "Exit status:\n"
    "  0  every file was saved\n"
    "  1  a file could not be resolved or saved (each is named on standard error)\n"
    "  2  the command line was wrong\n"
    "  4  a file is whole but its size or md5 differs from the listing's; it is kept\n"
    "  130  stopped by Ctrl-C or a stop signal; run the same command to continue\n";

// Built in the same way as kGetHelp: the program's own options end with -v, and the shared macro
// then supplies help, version, login and the common variables. The RPC secret and User-Agent
// variables follow, and exit status 3 is added for the RPC hand-over.
const char kResolveHelp[] =
    "Usage: lunvexa-resolve [OPTION]... [ADDRESS-OR-MESSAGE]...\n"
    "Prints the real download address of each file of each share, one per line,\n"
    "in the share's order. A share may be given as the whole message the service's\n"
    "share button copies, with its extraction code. Without an argument, standard\n"
    "input is read; a message over several lines counts as one share, and a new\n"
    "address starts the next one.\n"
    "\n"
    "Options:\n"
    "      --long        print each file's name, size, address and when the address\n"
    "                    expires (UTC, or - when it does not say), tab separated\n"
    "      --aria2       print an input file for aria2c -i, with the headers\n"
    "                    each address needs\n"
    "      --rpc URL     hand the addresses to a running aria2 over its JSON-RPC\n"
    "                    interface, such as http://127.0.0.1:6800/jsonrpc\n"
    "      --rpc-secret-file FILE  the RPC secret, as the first line of a file only\n"
    "                    you can read\n"
    "      --rpc-secret TOKEN  the RPC secret; every user of this computer can see\n"
    "                    it, so prefer --rpc-secret-file or LUNVEXA_RPC_SECRET\n"
    "      --user-agent UA  the User-Agent of the final request and of the headers\n"
    "                    handed to aria2 (default netdisk;11.4.5.14, which the\n"
    "                    storage hosts expect)\n"
    "      --cookie-file FILE  your login cookie for shares that ask for one, from a\n"
    "                    file only you can read (see Login below)\n"
    "      --sign-in     store the login cookie read from --cookie-file FILE or\n"
    "                    standard input for later runs, and end\n"
    "      --sign-out    remove the stored login cookie, and end\n"
    "  -v, --verbose     say on standard error where each failed share "
    "stopped\n" LUNVEXA_HELP_LOGIN_AND_ENVIRONMENT
    "  LUNVEXA_RPC_SECRET    the RPC secret when neither option gives one\n"
    "  LUNVEXA_USER_AGENT    the User-Agent when --user-agent is not given\n"
    "\n"
    "Exit status:\n"
    "  0  every share was resolved\n"
    "  1  a share could not be resolved (each is named on standard error)\n"
    "  2  the command line was wrong\n"
    "  3  aria2 refused the addresses or could not be reached\n";

// Gives the program name, a space, the version and a newline, then two licence lines. The result
// ends in a newline and can be printed as it is. program must point to a NUL-terminated string.
std::string VersionText(const char* program) {
    return std::string(program) + " " + ProgramVersion() +
           "\nCopyright (c) 2026 Lunvexa developers. MIT licence: you may use, copy, change\n"
           "and share this program freely; it comes without warranty.\n";
}

}  // namespace lunvexa
