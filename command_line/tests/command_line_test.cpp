// The pure parts of the command-line programs: options, safe file names,
// aria2's input lines and the reading of its RPC replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "command_line/aria2.h"
#include "command_line/file_names.h"
#include "command_line/get_options.h"
#include "command_line/resolve_command.h"
#include "command_line/resolve_options.h"
#include "command_line/rpc_secret.h"
#include "command_line/share_messages.h"
#include "testing/scratch_folder.h"

namespace lunvexa {
namespace {

// Sources compile to GB18030 text; u8 literals stay UTF-8.
std::string U8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// Each case runs the whole argument list through the parser. An empty error means the list must be
// accepted with these fields; otherwise it must be refused with a message containing that text.
TEST(ResolveOptions, Table) {
    struct Case {
        std::vector<std::string> args;
        ResolveOutput output;
        std::vector<std::string> inputs;
        bool verbose;
        std::string secret;
        std::string error;  // a part of the refusal; empty: accepted
    };
    const std::string rpc = "http://127.0.0.1:6800/jsonrpc";
    // --long given twice is fine, but two different outputs, or --rpc twice, are refused. "--"
    // ends the options, so later words, even empty ones, are inputs. "--name=value" splits at the
    // first "=", so "--rpc-secret=a=b" gives "a=b". --rpc refuses https, a missing scheme and CR
    // LF. --rpc-secret-file "f" is accepted with an empty secret, since the file is only read
    // later by TakeRpcSecret.
    const Case cases[] = {
        {{}, ResolveOutput::Addresses, {}, false, "", ""},
        {{"a", "b c"}, ResolveOutput::Addresses, {"a", "b c"}, false, "", ""},
        {{"--long", "x"}, ResolveOutput::Long, {"x"}, false, "", ""},
        {{"--long", "--long"}, ResolveOutput::Long, {}, false, "", ""},
        {{"x", "--aria2"}, ResolveOutput::Aria2Input, {"x"}, false, "", ""},
        {{"--rpc", rpc, "--rpc-secret", "s3"}, ResolveOutput::Rpc, {}, false, "s3", ""},
        {{"--rpc=" + rpc, "--rpc-secret=a=b"}, ResolveOutput::Rpc, {}, false, "a=b", ""},
        {{"-v", "--", "-x", "--long"}, ResolveOutput::Addresses, {"-x", "--long"}, true, "", ""},
        {{"--verbose", ""}, ResolveOutput::Addresses, {""}, true, "", ""},
        {{"--long", "--aria2"}, {}, {}, false, "", "choose one"},
        {{"--aria2", "--rpc", rpc}, {}, {}, false, "", "choose one"},
        {{"--rpc", rpc, "--long"}, {}, {}, false, "", "choose one"},
        {{"--rpc", rpc, "--rpc", rpc}, {}, {}, false, "", "twice"},
        {{"--rpc"}, {}, {}, false, "", "needs a value"},
        {{"--rpc", "https://127.0.0.1:6800/jsonrpc"}, {}, {}, false, "", "--rpc takes"},
        {{"--rpc", "127.0.0.1:6800"}, {}, {}, false, "", "--rpc takes"},
        {{"--rpc", "http://127.0.0.1:6800/a\r\nX: y"}, {}, {}, false, "", "--rpc takes"},
        {{"--rpc-secret", "s"}, {}, {}, false, "", "goes with --rpc"},
        {{"--rpc", rpc, "--rpc-secret"}, {}, {}, false, "", "needs a value"},
        {{"--rpc", rpc, "--rpc-secret", ""}, {}, {}, false, "", "--rpc-secret is empty"},
        {{"--rpc", rpc, "--rpc-secret-file", "f"}, ResolveOutput::Rpc, {}, false, "", ""},
        {{"--rpc", rpc, "--rpc-secret-file", ""}, {}, {}, false, "", "needs a file name"},
        {{"--rpc", rpc, "--rpc-secret-file"}, {}, {}, false, "", "needs a value"},
        {{"--rpc-secret-file=f"}, {}, {}, false, "", "goes with --rpc"},
        {{"--rpc", rpc, "--rpc-secret-file", "f", "--rpc-secret-file", "g"},
         {},
         {},
         false,
         "",
         "given twice"},
        {{"--rpc", rpc, "--rpc-secret", "s", "--rpc-secret-file", "f"},
         {},
         {},
         false,
         "",
         "not both"},
        {{"--bogus"}, {}, {}, false, "", "unknown option --bogus"},
        {{"-"}, {}, {}, false, "", "unknown option"},
        {{"--long=1"}, {}, {}, false, "", "takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = ParseResolveOptions(c.args);
        if (!c.error.empty()) {
            EXPECT_FALSE(parsed.options);
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
            continue;
        }
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->output, c.output);
        EXPECT_EQ(parsed.options->inputs, c.inputs);
        EXPECT_EQ(parsed.options->verbose, c.verbose);
        EXPECT_EQ(parsed.options->rpcSecret, c.secret);
        // rpc is set exactly when the output is Rpc, so every accepted case ties the two.
        EXPECT_EQ(parsed.options->rpc.has_value(), c.output == ResolveOutput::Rpc);
    }
    // -h is accepted as options with help set, not as an error.
    const auto help = ParseResolveOptions({"-h"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
    const auto withRpc = ParseResolveOptions({"--rpc", "http://localhost:6800/jsonrpc"});
    ASSERT_TRUE(withRpc.options);
    // "localhost:6800/jsonrpc" splits into an authority that keeps the port and a path starting at
    // "/".
    EXPECT_EQ(withRpc.options->rpc->authority, "localhost:6800");
    EXPECT_EQ(withRpc.options->rpc->path, "/jsonrpc");
}

// The secret from --rpc-secret, a file of the user's own, or the
// environment, in that order, read from real files.
TEST(RpcSecret, TakenFromTheCommandLineAFileOrTheEnvironment) {
    // Each case writes its own numbered file, so no case can see another's contents.
    const lunvexa::testing::ScratchFolder scratch("lunvexa-rpc-secret-");
    const std::string rpc = "http://127.0.0.1:6800/jsonrpc";
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "FILE" stands for the written file
        std::optional<std::string> contents;
        // Adds read bits for group and others, which the POSIX reader refuses.
        bool othersRead;
        // Stands for LUNVEXA_RPC_SECRET's value: nullptr means unset, "" means set but empty.
        const char* environment;
        std::string secret;
        std::string error;  // a part of the refusal; empty: accepted
    };
    // Precedence traced: with --rpc-secret opt and environment fromenv, TakeRpcSecret returns at
    // once because rpcSecret is not empty, which leaves "opt". Given a file, the environment is
    // never read. The mode case is left out on Windows, whose reader checks no mode bits.
    const Case cases[] = {
        {"none", {"--rpc", rpc}, {}, false, nullptr, "", ""},
        {"environment", {"--rpc", rpc}, {}, false, "fromenv", "fromenv", ""},
        {"empty environment",
         {"--rpc", rpc},
         {},
         false,
         "",
         "",
         "LUNVEXA_RPC_SECRET is set but empty"},
        {"environment without --rpc", {"--aria2"}, {}, false, "fromenv", "", ""},
        {"option over environment",
         {"--rpc", rpc, "--rpc-secret", "opt"},
         {},
         false,
         "fromenv",
         "opt",
         ""},
        {"file over environment",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "fromfile\n",
         false,
         "fromenv",
         "fromfile",
         ""},
        {"first line, CR LF",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "a b\r\nsecond\n",
         false,
         nullptr,
         "a b",
         ""},
        {"no line end",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "only",
         false,
         nullptr,
         "only",
         ""},
        {"empty file",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "",
         false,
         nullptr,
         "",
         "is empty"},
        {"empty first line",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "\nlater\n",
         false,
         nullptr,
         "",
         "is empty"},
        {"missing file",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         {},
         false,
         nullptr,
         "",
         "cannot open"},
#ifndef _WIN32
        {"others can read it",
         {"--rpc", rpc, "--rpc-secret-file", "FILE"},
         "s\n",
         true,
         nullptr,
         "",
         "other users can read"},
#endif
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = scratch.Path("secret" + std::to_string(++n));
        // Without contents no file is written, so "missing file" names a path that does not exist.
        if (c.contents) {
            std::ofstream(file, std::ios::binary) << *c.contents;
            using std::filesystem::perms;
            // The mode is set after writing, so these bits, not the umask, decide whether the
            // reader refuses.
            std::filesystem::permissions(file, c.othersRead
                                                   ? perms::owner_read | perms::owner_write |
                                                         perms::group_read | perms::others_read
                                                   : perms::owner_read | perms::owner_write);
        }
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == "FILE") a = file;
        auto parsed = ParseResolveOptions(args);
        // Every case parses; only TakeRpcSecret may refuse, and its refusal must hold the expected
        // text.
        ASSERT_TRUE(parsed.options) << parsed.error;
        const Text refusal = TakeRpcSecret(*parsed.options, c.environment);
        if (!c.error.empty()) {
            EXPECT_NE(refusal.find(c.error), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(parsed.options->rpcSecret, c.secret);
    }
}

// Connections default to 5. -c takes 1 to 64 and refuses "5x" and empty values. Options may follow
// the address, and "--" lets "-x" be the address. Exactly one address is required, and --ca-file
// needs a non-empty name.
TEST(GetOptions, Table) {
    struct Case {
        std::vector<std::string> args;
        int connections;
        std::string output;
        bool force;
        std::string target;
        std::string error;  // a part of the refusal; empty: accepted
    };
    const Case cases[] = {
        {{"http://h/a"}, 5, "", false, "http://h/a", ""},
        {{"-c", "1", "-o", "out", "--force", "x"}, 1, "out", true, "x", ""},
        {{"x", "-c", "64"}, 64, "", false, "x", ""},
        {{"--", "-x"}, 5, "", false, "-x", ""},
        {{"--ca-file", "ca.pem", "x"}, 5, "", false, "x", ""},
        {{"x", "--ca-file"}, 0, "", false, "", "needs a value"},
        {{"--ca-file", "", "x"}, 0, "", false, "", "--ca-file needs a name"},
        {{"-c", "0", "x"}, 0, "", false, "", "-c takes a number from 1 to 64"},
        {{"-c", "65", "x"}, 0, "", false, "", "-c takes"},
        {{"-c", "5x", "x"}, 0, "", false, "", "-c takes"},
        {{"-c", "", "x"}, 0, "", false, "", "-c takes"},
        {{"-c"}, 0, "", false, "", "needs a value"},
        {{"x", "-o"}, 0, "", false, "", "needs a value"},
        {{"-o", "", "x"}, 0, "", false, "", "needs a name"},
        {{"a", "b"}, 0, "", false, "", "one address"},
        {{}, 0, "", false, "", "give an address"},
        {{"--force"}, 0, "", false, "", "give an address"},
        {{"--forced", "x"}, 0, "", false, "", "unknown option --forced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto parsed = ParseGetOptions(c.args);
        if (!c.error.empty()) {
            EXPECT_FALSE(parsed.options);
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
            continue;
        }
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->connections, c.connections);
        EXPECT_EQ(parsed.options->output, c.output);
        EXPECT_EQ(parsed.options->force, c.force);
        EXPECT_EQ(parsed.options->target, c.target);
    }
    // --help alone is accepted, with no address.
    const auto help = ParseGetOptions({"--help"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
}

// Without --tries the count is 10. 3 is taken while 0, 1001, "2x" and empty are refused, so any
// accepted count lies within 1 to 1000.
TEST(GetOptions, TriesAndQuiet) {
    const auto defaults = ParseGetOptions({"x"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->tries, 10);
    EXPECT_FALSE(defaults.options->quiet);
    const auto given = ParseGetOptions({"-q", "--tries", "3", "x"});
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->tries, 3);
    EXPECT_TRUE(given.options->quiet);
    for (const char* bad : {"0", "1001", "2x", ""}) {
        const auto refused = ParseGetOptions({"--tries", bad, "x"});
        EXPECT_FALSE(refused.options) << bad;
        EXPECT_NE(refused.error.find("--tries takes"), std::string::npos) << bad;
    }
}

// Both tools take the agent one way and refuse what could break a line.
TEST(UserAgentOption, IsTakenOnceAndOnlyWhenItCanStandOnALine) {
    // Both parsers get the same arguments and must agree. Spaces, parentheses and semicolons pass;
    // CR LF, another control byte, an empty value or a second --user-agent is refused.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> agent;
        const char* error;
    } cases[] = {
        {{"x"}, std::nullopt, ""},
        {{"--user-agent", "netdisk;1.0", "x"}, "netdisk;1.0", ""},
        {{"--user-agent", "Probe/1 (a b)", "x"}, "Probe/1 (a b)", ""},
        {{"--user-agent", "a\r\nX-Evil: 1", "x"}, std::nullopt, "--user-agent takes"},
        {{"--user-agent", "a\x01", "x"}, std::nullopt, "--user-agent takes"},
        {{"--user-agent", "", "x"}, std::nullopt, "--user-agent takes"},
        {{"--user-agent", "a", "--user-agent", "b", "x"}, std::nullopt, "given twice"},
        {{"x", "--user-agent"}, std::nullopt, "needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto get = ParseGetOptions(c.args);
        const auto resolve = ParseResolveOptions(c.args);
        // The message field is a C string, so dereferencing it tests for a non-empty one.
        if (*c.error) {
            EXPECT_FALSE(get.options);
            EXPECT_FALSE(resolve.options);
            EXPECT_NE(get.error.find(c.error), std::string::npos) << get.error;
            EXPECT_NE(resolve.error.find(c.error), std::string::npos) << resolve.error;
            continue;
        }
        ASSERT_TRUE(get.options) << get.error;
        ASSERT_TRUE(resolve.options) << resolve.error;
        EXPECT_EQ(get.options->userAgent, c.agent);
        EXPECT_EQ(resolve.options->userAgent, c.agent);
    }
    // Only the first "=" separates the inline value, so "a=b" stays whole.
    const auto inline_ = ParseResolveOptions({"--user-agent=a=b", "x"});
    ASSERT_TRUE(inline_.options) << inline_.error;
    EXPECT_EQ(inline_.options->userAgent, "a=b");
}

// Folder names are the parts before the last one. Empty parts from repeated slashes vanish and a
// leading dot is dropped. Windows rules rename ":" and device names, and any ".", ".." or "..."
// part refuses the whole path.
TEST(SafeFolders, KeepTheTreeInside) {
    using R = NameRules;
    struct Case {
        const char* path;
        R rules;
        // nullopt means refused, unlike an empty list, which means no folders.
        std::optional<std::vector<Text>> folders;
    } cases[] = {
        {"/name.txt", R::Posix, std::vector<Text>{}},
        {"name.txt", R::Posix, std::vector<Text>{}},
        {"/a/b/name.txt", R::Posix, std::vector<Text>{"a", "b"}},
        {"//a///b/name.txt", R::Posix, std::vector<Text>{"a", "b"}},
        // UTF-8 bytes: literals here are compiled into GBK.
        {"/\xE8\xB5\x84\xE6\x96\x99/\xE5\xAD\x90\xE7\x9B\xAE\xE5\xBD\x95/x", R::Posix,
         std::vector<Text>{"\xE8\xB5\x84\xE6\x96\x99", "\xE5\xAD\x90\xE7\x9B\xAE\xE5\xBD\x95"}},
        {"/a:b/CON/x", R::Windows, std::vector<Text>{"a_b", "_CON"}},
        {"/.hidden/x", R::Posix, std::vector<Text>{"hidden"}},
        {"/a/../x", R::Posix, std::nullopt},
        {"/a/./x", R::Posix, std::nullopt},
        {"/.../x", R::Posix, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SafeFolders(c.path, c.rules), c.folders);
    }
}

TEST(SafeFileName, Table) {
    using R = NameRules;
    struct Case {
        std::string name;
        R rules;
        std::optional<std::string> safe;
    };
    // 300 bytes of "a" are cut: with ".mp4" the stem keeps 236 bytes, 240 in all, and without an
    // extension the name keeps 240.
    const std::string longStem(300, 'a');
    std::string longChinese;
    for (int i = 0; i < 100; ++i) longChinese += U8(u8"文");
    std::string cutChinese;
    // 100 three-byte characters make 300 bytes. The cut keeps 78 of them, 234 bytes, plus ".txt"
    // for 238, so no character is split.
    for (int i = 0; i < 78; ++i) cutChinese += U8(u8"文");
    // Separators become "_", so "../../etc/passwd" gives "_.._etc_passwd". Leading dots go and a
    // leading "-" becomes "_". Control bytes, C1 codes, bidirectional marks and invalid UTF-8
    // bytes each become "_", and names of only dots and spaces are refused. Windows rules also
    // turn ":?*<>|\"" into "_" and strip trailing dots and spaces. They prefix "_" to device names
    // such as CON, COM1 or LPT9, including full-width forms and those followed by a dot or spaces,
    // but not COM10 or console.txt.
    const Case cases[] = {
        {"report.pdf", R::Posix, "report.pdf"},
        {U8(u8"资料 2024.zip"), R::Windows, U8(u8"资料 2024.zip")},
        {"../../etc/passwd", R::Posix, "_.._etc_passwd"},
        {"..\\..\\boot.ini", R::Windows, "_.._boot.ini"},
        {"/etc/passwd", R::Posix, "_etc_passwd"},
        {"..", R::Posix, std::nullopt},
        {".", R::Windows, std::nullopt},
        {"", R::Posix, std::nullopt},
        {" . . ", R::Posix, std::nullopt},
        {U8(u8"\u3000"), R::Posix, std::nullopt},
        {".bashrc", R::Posix, "bashrc"},
        {"...hidden.txt", R::Posix, "hidden.txt"},
        {"-rf", R::Posix, "_rf"},
        {"a\r\nb.txt", R::Posix, "a__b.txt"},
        {std::string("a\0b", 3), R::Posix, "a_b"},
        {"\x1b[31mred", R::Posix, "_[31mred"},
        {"a\x7f"
         "b",
         R::Posix, "a_b"},
        {U8(u8"a\u0085b"), R::Posix, "a_b"},
        {U8(u8"invoice\u202Efdp.exe"), R::Posix, "invoice_fdp.exe"},
        {U8(u8"a\u2066b\u200Fc"), R::Windows, "a_b_c"},
        {"\xff\xfe.txt", R::Posix, "__.txt"},
        {"\xe6\x96", R::Posix, "__"},
        {"name.", R::Posix, "name."},
        {"name. . ", R::Windows, "name"},
        {"trailing ", R::Posix, "trailing"},
        {"a:b?c*.txt", R::Posix, "a:b?c*.txt"},
        {"a:b?c*.txt", R::Windows, "a_b_c_.txt"},
        {"<x>|\"y\"", R::Windows, "_x___y_"},
        {"CON", R::Windows, "_CON"},
        {"con.txt", R::Windows, "_con.txt"},
        {"Com1.tar.gz", R::Windows, "_Com1.tar.gz"},
        {"lpt9 .log", R::Windows, "_lpt9 .log"},
        {U8(u8"COM\u00B9"), R::Windows, U8(u8"_COM\u00B9")},
        {"conin$", R::Windows, "_conin$"},
        {"CON", R::Posix, "CON"},
        {"console.txt", R::Windows, "console.txt"},
        {"COM10", R::Windows, "COM10"},
        // Full-width forms are names of their own through the wide functions,
        // but a device in full-width letters is one wherever a code page maps it.
        {U8(u8"．．＼．．＼pwned.txt"), R::Windows, U8(u8"．．＼．．＼pwned.txt")},
        {U8(u8"a：b.txt"), R::Windows, U8(u8"a：b.txt")},
        {U8(u8"ＣＯＮ"), R::Windows, U8(u8"_ＣＯＮ")},
        {U8(u8"ｃｏｍ１．txt"), R::Windows, U8(u8"_ｃｏｍ１．txt")},
        {U8(u8"ＮＵＬ.tar.gz"), R::Windows, U8(u8"_ＮＵＬ.tar.gz")},
        {U8(u8"AUX\u3000.txt"), R::Windows, U8(u8"_AUX\u3000.txt")},
        {U8(u8"ＬＰＴ１"), R::Posix, U8(u8"ＬＰＴ１")},
        {"prn. .", R::Windows, "_prn"},
        {"Nul .txt", R::Windows, "_Nul .txt"},
        {longStem + ".mp4", R::Posix, std::string(236, 'a') + ".mp4"},
        {longChinese + ".txt", R::Windows, cutChinese + ".txt"},
        {longStem, R::Posix, std::string(240, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        const auto safe = SafeFileName(c.name, c.rules);
        EXPECT_EQ(safe, c.safe);
        // Every accepted name must fit kMostNameBytes, whatever the rules did to it.
        if (safe) {
            EXPECT_LE(safe->size(), kMostNameBytes);
        }
    }
}

TEST(FileNameFromAddress, Table) {
    using R = NameRules;
    struct Case {
        std::string address;
        R rules;
        std::optional<std::string> name;
    };
    // The name is the last path part after dropping the query and fragment and percent-decoding. A
    // decoded or literal slash or backslash also separates, so "..%2F..%2Fescape" yields "escape".
    // A stray "%" stays, and a path ending in "/", or no path at all, gives nothing.
    const Case cases[] = {
        {"http://h/x/report.pdf?a=1/b#c/d", R::Posix, "report.pdf"},
        {"http://h/x/..\\..\\escape.txt", R::Windows, "escape.txt"},
        {"http://h/x/..\\..\\escape.txt", R::Posix, "escape.txt"},
        {"http://h/x/%2e%2e%5C%2E%2E%5cescape.txt", R::Windows, "escape.txt"},
        {"http://h/x/..%2F..%2Fescape", R::Posix, "escape"},
        {"http://h/x/report%20final.pdf", R::Posix, "report final.pdf"},
        {"http://h/%E6%96%87.txt", R::Windows, U8(u8"文.txt")},
        {"http://h/x/CON.txt", R::Windows, "_CON.txt"},
        {"http://h/x/CON.txt", R::Posix, "CON.txt"},
        {"http://h/x/%EF%BC%A3%EF%BC%AF%EF%BC%AE", R::Windows, U8(u8"_ＣＯＮ")},
        {"http://h/x/a%3Ab.txt", R::Windows, "a_b.txt"},
        {"http://h/x/name.%20.", R::Windows, "name"},
        {"http://h/x/a%00b%0A", R::Posix, "a_b_"},
        {"http://h/x/%ff.txt", R::Posix, "_.txt"},
        {"http://h/x/50%.txt", R::Posix, "50%.txt"},
        {"http://h/x/%2e%2e", R::Posix, std::nullopt},
        {"http://h/x/..", R::Posix, std::nullopt},
        {"http://h/x/", R::Windows, std::nullopt},
        {"http://h", R::Windows, std::nullopt},
        {"https://h:8443/a/.hidden", R::Posix, "hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(FileNameFromAddress(c.address, c.rules), c.name);
    }
}

TEST(Aria2Input, LinesOfAnEntry) {
    const Aria2Entry entry{"http://d.example/file/1?sign=a%2Fb&x=1",
                           U8(u8"报告 1.pdf"),
                           {"Cookie: BDUSS=x; pcsett=y-1", "Referer: http://pan.example/s/1abc",
                            "User-Agent: Lunvexa/1.0"}};
    // An entry becomes its address line followed by indented option lines: out first, then
    // checksum, then one line per header, each ending in LF.
    EXPECT_EQ(Aria2InputLines(entry),
              "http://d.example/file/1?sign=a%2Fb&x=1\n"
              "  out=" +
                  U8(u8"报告 1.pdf") +
                  "\n"
                  "  header=Cookie: BDUSS=x; pcsett=y-1\n"
                  "  header=Referer: http://pan.example/s/1abc\n"
                  "  header=User-Agent: Lunvexa/1.0\n");
    // With no headers only the out line follows, and the scheme's letter case is kept.
    EXPECT_EQ(Aria2InputLines({"HTTPS://d.example/a", "a", {}}), "HTTPS://d.example/a\n  out=a\n");
    // A share's folders and its listed md5 go along, for aria2 to keep the
    // tree and check the file.
    EXPECT_EQ(Aria2InputLines({"http://d.example/a",
                               "a.bin",
                               {"Referer: http://r/"},
                               {"docs", "2024"},
                               "17093f5a946db5c366e85130960450fe"}),
              "http://d.example/a\n"
              "  out=docs/2024/a.bin\n"
              "  checksum=md5=17093f5a946db5c366e85130960450fe\n"
              "  header=Referer: http://r/\n");
}

// Each fault must be found by Aria2EntryFault and refused by both the input-line builder and the
// RPC builder, since either could let a value start a new line or option.
TEST(Aria2Input, RefusesWhatCouldStartAnotherLineOrOption) {
    const Aria2Entry good{"http://d.example/a", "a.bin", {"Cookie: k=v"}};
    ASSERT_FALSE(Aria2EntryFault(good));
    struct Case {
        Aria2Entry entry;
        std::string why;
    };
    // Copies the good entry and changes one field, so each case holds exactly one fault.
    auto with = [&](auto change) {
        Aria2Entry e = good;
        change(e);
        return e;
    };
    // Out names and folders are refused for a control byte, a separator, or no real name such as
    // "..". md5 refuses upper-case hex and line ends. A header needs a name without spaces, then
    // ": ", and only ASCII. The address is refused for another scheme, a leading "#" or space, a
    // tab, a space, a line end or a non-ASCII byte.
    const Case cases[] = {
        {with([](Aria2Entry& e) { e.outName = "a\n  dir=/etc"; }), "control byte"},
        {with([](Aria2Entry& e) { e.outName = "a\rb"; }), "control byte"},
        {with([](Aria2Entry& e) { e.outName = std::string("a\0b", 3); }), "control byte"},
        {with([](Aria2Entry& e) { e.outName = "../a"; }), "separator"},
        {with([](Aria2Entry& e) { e.outName = "a\\b"; }), "separator"},
        {with([](Aria2Entry& e) { e.outName = ".."; }), "no name"},
        {with([](Aria2Entry& e) { e.outName = ""; }), "no name"},
        {with([](Aria2Entry& e) {
             e.folders = {"a", ".."};
         }),
         "no name"},
        {with([](Aria2Entry& e) { e.folders = {"a/b"}; }), "separator"},
        {with([](Aria2Entry& e) { e.folders = {"a\n  dir=/"}; }), "control byte"},
        {with([](Aria2Entry& e) { e.md5 = "17093F5A946DB5C366E85130960450FE"; }), "md5"},
        {with([](Aria2Entry& e) { e.md5 = "1709\n  dir=/etc"; }), "md5"},
        {with([](Aria2Entry& e) { e.headers = {"Cookie: k=v\r\nX-Injected: 1"}; }), "control byte"},
        {with([](Aria2Entry& e) { e.headers = {"Cookie: k=v\n  out=x"}; }), "control byte"},
        {with([](Aria2Entry& e) { e.headers = {std::string("Cookie: k\0v", 11)}; }),
         "control byte"},
        {with([](Aria2Entry& e) { e.headers = {"Cookie: k=\xe4\xbd\xa0"}; }), "outside ASCII"},
        {with([](Aria2Entry& e) { e.headers = {"Cookie:k=v"}; }), "plain name"},
        {with([](Aria2Entry& e) { e.headers = {": k=v"}; }), "plain name"},
        {with([](Aria2Entry& e) { e.headers = {"Coo kie: k=v"}; }), "plain name"},
        {with([](Aria2Entry& e) { e.address = "http://d.example/a\n  out=/etc/passwd"; }),
         "address"},
        {with([](Aria2Entry& e) { e.address = "http://d.example/a\thttp://evil/"; }), "address"},
        {with([](Aria2Entry& e) { e.address = "http://d.example/a b"; }), "address"},
        {with([](Aria2Entry& e) { e.address = "ftp://d.example/a"; }), "address"},
        {with([](Aria2Entry& e) { e.address = "#http://d.example/a"; }), "address"},
        {with([](Aria2Entry& e) { e.address = " http://d.example/a"; }), "address"},
        {with([](Aria2Entry& e) { e.address = "http://d.example/\xe6\x96\x87"; }), "address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.entry.outName + " | " + c.entry.address));
        const auto fault = Aria2EntryFault(c.entry);
        // ASSERT ends this case when no fault is found, before *fault is read.
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(c.why), std::string::npos) << *fault;
        EXPECT_FALSE(Aria2InputLines(c.entry));
        const auto rpc = ParseAddress("http://127.0.0.1:6800/jsonrpc");
        EXPECT_FALSE(Aria2AddUriRequest(*rpc, "", c.entry, 1));
    }
}

// A complete HTTP reply whose Content-Length matches the body's bytes, so only the status and body
// vary between cases.
std::string JsonReply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json-rpc\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(Aria2Reply, Table) {
    struct Case {
        std::string reply;
        std::string gid;
        std::string error;  // a part of it
    };
    const std::string ok = R"({"id":"lunvexa-7","jsonrpc":"2.0","result":"2089b05ecca3d829"})";
    // 5000 nested opening brackets must be refused as not a JSON object.
    std::string deep(5000, '[');
    // A gid is taken only as 16 hex digits of either case. A "z", a 17th digit, an array or
    // escaped line ends give "no download id", while a raw CR LF inside a string is not JSON. An
    // error object gives its message and code, with control characters shown as "?".
    const Case cases[] = {
        {JsonReply("200 OK", ok), "2089b05ecca3d829", ""},
        {JsonReply("200 OK", " \r\n" + ok + "\n"), "2089b05ecca3d829", ""},
        {JsonReply("200 OK", R"({"result":"2089B05ECCA3D829","id":"lunvexa-7"})"),
         "2089B05ECCA3D829", ""},
        {JsonReply(
             "400 Bad Request",
             R"({"id":"lunvexa-7","jsonrpc":"2.0","error":{"code":1,"message":"Unauthorized"}})"),
         "", "Unauthorized (code 1)"},
        {JsonReply("200 OK", R"({"id":null,"error":{"code":-32700,"message":"Parse error."}})"), "",
         "Parse error. (code -32700)"},
        {JsonReply("400 Bad Request", R"({"error":{"code":1,"message":"\u001b[2J\r\nowned"}})"), "",
         "?[2J??owned"},
        {JsonReply("200 OK", R"({"id":"lunvexa-7","result":"2089b05ecca3d82z"})"), "",
         "no download id"},
        {JsonReply("200 OK", R"({"id":"lunvexa-7","result":"2089b05ecca3d8299"})"), "",
         "no download id"},
        {JsonReply("200 OK", "{\"id\":\"lunvexa-7\",\"result\":\"2089b05e\r\nca3d82\"}"), "",
         "not a JSON"},
        {JsonReply("200 OK", R"({"id":"lunvexa-7","result":"2089b05e\u000d\u000aa3d82"})"), "",
         "no download id"},
        {JsonReply("200 OK", R"({"id":"lunvexa-7","result":["2089b05ecca3d829"]})"), "",
         "no download id"},
        {JsonReply("200 OK", R"({"id":"lunvexa-8","result":"2089b05ecca3d829"})"), "",
         "another call"},
        {JsonReply("200 OK", R"({"result":"2089b05ecca3d829"})"), "", "another call"},
        {JsonReply("200 OK", ok + "x"), "", "not a JSON object"},
        {JsonReply("200 OK", R"(["2089b05ecca3d829"])"), "", "not a JSON object"},
        {JsonReply("200 OK", R"({"id":"lunvexa-7","result":"\ud800"})"), "", "no download id"},
        {JsonReply("200 OK", deep), "", "not a JSON object"},
        {JsonReply("500 Internal Server Error", "oops"), "", "HTTP status 500"},
        {JsonReply("400 Bad Request", R"({"id":"lunvexa-7","error":{"code":1,"message":""}})"), "",
         "no reason given (code 1)"},
        {JsonReply("200 OK", ok).substr(0, JsonReply("200 OK", ok).size() - 5), "", "ended early"},
        {"SSH-2.0-OpenSSH\r\n\r\n", "", "not HTTP"},
        {"", "", "not HTTP"},
        {JsonReply("200 OK", std::string(kMostRpcReplyBytes, ' ') + ok), "", "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 200));
        // 7 is the call's number, so only "lunvexa-7" matches; "lunvexa-8" or a missing id counts
        // as another call's reply.
        const Aria2Answer answer = ReadAddUriReply(c.reply, 7);
        EXPECT_EQ(answer.gid, c.gid);
        if (c.error.empty()) {
            EXPECT_EQ(answer.error, "");
        } else {
            EXPECT_NE(answer.error.find(c.error), std::string::npos) << answer.error;
        }
    }
}

TEST(StandardInput, LinesAreBounded) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    // "first\r\n\n" gives "first" without its CR and then an empty line. A line of kMostLineBytes
    // + 1 comes back empty with tooLong set, one of exactly kMostLineBytes is kept, and a last
    // line without LF still reads.
    const std::string text = "first\r\n\n" + std::string(kMostLineBytes + 1, 'x') + "\n" +
                             std::string(kMostLineBytes, 'y') + "\nlast";
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    std::vector<std::pair<std::string, bool>> seen;
    Text line;
    bool tooLong = false;
    while (ReadBoundedLine(in, line, tooLong)) seen.emplace_back(line, tooLong);
    std::fclose(in);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"first", false},
        {"", false},
        {"", true},
        {std::string(kMostLineBytes, 'y'), false},
        {"last", false}};
    EXPECT_EQ(seen, expected);
}

// Traced: the two lines after a hold no address, so they join it. b has one while a is pending, so
// Add returns a's three lines and starts b.
TEST(StandardInput, AMessageOverSeveralLinesIsOneShare) {
    const Text a = "链接: https://pan.baidu.com/s/1AbCd";
    const Text b = "https://pan.baidu.com/s/1EfGh?pwd=ab12";
    const struct {
        const char* what;
        std::vector<Text> lines;
        std::vector<Text> shares;
    } cases[] = {
        {"one address a line", {a, b}, {a, b}},
        {"the code on the next line",
         {a, "提取码: ab12", "复制这段内容", b},
         {a + "\n提取码: ab12\n复制这段内容", b}},
        {"the code before the address", {"提取码: ab12", a, b}, {"提取码: ab12\n" + a, b}},
        {"blank lines are passed over",
         {"", a, "  \t", "提取码: ab12", ""},
         {a + "\n提取码: ab12"}},
        {"no address at all", {"hello", "world"}, {"hello\nworld"}},
        {"nothing", {"", " "}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A code line before any address still joins the next address, since only a second address
        // ends a message. Blank lines are dropped, not joined.
        ShareMessages messages;
        std::vector<Text> shares;
        for (const Text& line : c.lines)
            if (auto message = messages.Add(line)) shares.push_back(*message);
        // Add returns a message only when a later line ends it, so without Finish the last one
        // would be lost.
        if (auto message = messages.Finish()) shares.push_back(*message);
        EXPECT_EQ(shares, c.shares);
    }
}

// Lines without an address cannot pile up without bound.
TEST(StandardInput, AMessageIsBounded) {
    // Each line is a third of 65536, 21845 bytes. Two joined by an LF make 43691, and a third
    // would make 65537, one past the limit, so Add ends the message there. Ten lines end four
    // messages this way, none longer than the limit.
    ShareMessages messages;
    const Text line(ShareMessages::kMostMessageBytes / 3, 'x');
    std::size_t ended = 0, most = 0;
    for (int i = 0; i < 10; ++i)
        if (auto message = messages.Add(line)) {
            ++ended;
            most = std::max(most, message->size());
        }
    EXPECT_GE(ended, 3u);
    EXPECT_LE(most, ShareMessages::kMostMessageBytes);
}

}  // namespace
}  // namespace lunvexa
