/*
 * Checks the update script texts and path helpers against exact expected output: whole Windows
 * batch files for several kinds of folder, shell quoting of awkward values, and joining a name to
 * a folder. Each test walks a table or list of inputs and, on a mismatch, streams the input so the
 * failing case is named.
 */
#include "update/update_script.h"

#include <gtest/gtest.h>

namespace lunvexa {
namespace {

// The batch file is compared byte for byte, so any change to WindowsUpdateScript's wording, CRLF
// line ends, quoting or percent doubling must be copied into these strings. The limit 30 in each
// expected script comes from the default renameTries, kRenameTries.
TEST(WindowsUpdateScript, ExactBytes) {
    const struct {
        const char* folder;
        const char* exe;
        const char* script;
    } cases[] = {
        {"C:\\Program Files\\Lunvexa Tools", "Lunvexa.exe",
         "@echo off\r\n"
         "if exist \"C:\\Program Files\\Lunvexa Tools\\UP.tmp\" if exist \"C:\\Program "
         "Files\\Lunvexa Tools\\Lunvexa.exe\" taskkill /f /t /im \"Lunvexa.exe\"\r\n"
         "set tries=0\r\n"
         ":kesto\r\n"
         "if exist \"C:\\Program Files\\Lunvexa Tools\\UP.tmp\" move /y \"C:\\Program "
         "Files\\Lunvexa Tools\\UP.tmp\" \"C:\\Program Files\\Lunvexa Tools\\Lunvexa.exe\" >nul "
         "2>nul\r\n"
         "if exist \"C:\\Program Files\\Lunvexa Tools\\UP.tmp\" set /a tries+=1 >nul\r\n"
         "if exist \"C:\\Program Files\\Lunvexa Tools\\UP.tmp\" if %tries% lss 30 ping -n 2 "
         "127.0.0.1 >nul\r\n"
         "if exist \"C:\\Program Files\\Lunvexa Tools\\UP.tmp\" if %tries% lss 30 goto kesto\r\n"
         "start \"\" /d \"C:\\Program Files\\Lunvexa Tools\" \"C:\\Program Files\\Lunvexa "
         "Tools\\Lunvexa.exe\"\r\n"
         "Del %0\r\n"
         "Exit"},
        // A drive root keeps its one backslash, and the folder to start in is
        // not left with a backslash before its closing quote; a blank and
        // Chinese in the name.
        {"D:\\", "更新 工具.exe",
         "@echo off\r\n"
         "if exist \"D:\\UP.tmp\" if exist \"D:\\更新 工具.exe\" taskkill /f /t /im \"更新 "
         "工具.exe\"\r\n"
         "set tries=0\r\n"
         ":kesto\r\n"
         "if exist \"D:\\UP.tmp\" move /y \"D:\\UP.tmp\" \"D:\\更新 工具.exe\" >nul 2>nul\r\n"
         "if exist \"D:\\UP.tmp\" set /a tries+=1 >nul\r\n"
         "if exist \"D:\\UP.tmp\" if %tries% lss 30 ping -n 2 127.0.0.1 >nul\r\n"
         "if exist \"D:\\UP.tmp\" if %tries% lss 30 goto kesto\r\n"
         "start \"\" /d \"D:\\.\" \"D:\\更新 工具.exe\"\r\n"
         "Del %0\r\n"
         "Exit"},
        // A percent sign would start a variable.
        {"C:\\100% sure", "a%b.exe",
         "@echo off\r\n"
         "if exist \"C:\\100%% sure\\UP.tmp\" if exist \"C:\\100%% sure\\a%%b.exe\" taskkill /f /t "
         "/im \"a%%b.exe\"\r\n"
         "set tries=0\r\n"
         ":kesto\r\n"
         "if exist \"C:\\100%% sure\\UP.tmp\" move /y \"C:\\100%% sure\\UP.tmp\" \"C:\\100%% "
         "sure\\a%%b.exe\" >nul 2>nul\r\n"
         "if exist \"C:\\100%% sure\\UP.tmp\" set /a tries+=1 >nul\r\n"
         "if exist \"C:\\100%% sure\\UP.tmp\" if %tries% lss 30 ping -n 2 127.0.0.1 >nul\r\n"
         "if exist \"C:\\100%% sure\\UP.tmp\" if %tries% lss 30 goto kesto\r\n"
         "start \"\" /d \"C:\\100%% sure\" \"C:\\100%% sure\\a%%b.exe\"\r\n"
         "Del %0\r\n"
         "Exit"},
        // A network folder, which the command interpreter cannot make its current one.
        {"\\\\server\\share\\tools", "Lunvexa.exe",
         "@echo off\r\n"
         "if exist \"\\\\server\\share\\tools\\UP.tmp\" if exist "
         "\"\\\\server\\share\\tools\\Lunvexa.exe\" taskkill /f /t /im \"Lunvexa.exe\"\r\n"
         "set tries=0\r\n"
         ":kesto\r\n"
         "if exist \"\\\\server\\share\\tools\\UP.tmp\" move /y "
         "\"\\\\server\\share\\tools\\UP.tmp\" \"\\\\server\\share\\tools\\Lunvexa.exe\" >nul "
         "2>nul\r\n"
         "if exist \"\\\\server\\share\\tools\\UP.tmp\" set /a tries+=1 >nul\r\n"
         "if exist \"\\\\server\\share\\tools\\UP.tmp\" if %tries% lss 30 ping -n 2 127.0.0.1 "
         ">nul\r\n"
         "if exist \"\\\\server\\share\\tools\\UP.tmp\" if %tries% lss 30 goto kesto\r\n"
         "start \"\" /d \"\\\\server\\share\\tools\" \"\\\\server\\share\\tools\\Lunvexa.exe\"\r\n"
         "Del %0\r\n"
         "Exit"},
    };
    // Each expected script shows the order the batch keeps: taskkill only when both UP.tmp and the
    // executable exist, then the move retried while UP.tmp remains, with ping -n 2 pausing about a
    // second between tries, then start and self-deletion.
    for (const auto& c : cases)
        EXPECT_EQ(WindowsUpdateScript(c.folder, c.exe), c.script) << c.folder;
}

// Inside single quotes the shell treats every byte literally except the single quote itself, so a
// quote in the value becomes '\'' (close, escaped quote, reopen); for it's that gives 'it'\''s'.
TEST(ShellQuoted, EveryByteStaysLiteral) {
    const struct {
        const char* value;
        const char* quoted;
    } cases[] = {
        {"", "''"},
        {"/opt/my app", "'/opt/my app'"},
        {"it's", "'it'\\''s'"},
        {"$(rm -rf ~)`x`\"\\", "'$(rm -rf ~)`x`\"\\'"},
    };
    // The empty value must still give '' so the shell receives one empty argument rather than
    // none.
    for (const auto& c : cases) EXPECT_EQ(ShellQuoted(c.value), c.quoted) << c.value;
}

TEST(InFolder, OneSeparatorBetween) {
    EXPECT_EQ(InFolder("C:\\a b", "UP.tmp", '\\'), "C:\\a b\\UP.tmp");
    EXPECT_EQ(InFolder("C:\\", "UP.tmp", '\\'), "C:\\UP.tmp");
    EXPECT_EQ(InFolder("/", "UP.tmp", '/'), "/UP.tmp");
    EXPECT_EQ(InFolder("/opt/x", "UP.tmp", '/'), "/opt/x/UP.tmp");
    // The second byte of 乗 is a backslash's byte, not a separator.
    EXPECT_EQ(InFolder("C:\\乗", "UP.tmp", '\\'), "C:\\乗\\UP.tmp");
    // Index 2 is the backslash after C:, so the later byte inside 乗 that matches the separator is
    // not taken as the last one.
    EXPECT_EQ(LastSeparator("C:\\乗", '\\'), 2u);
}

}  // namespace
}  // namespace lunvexa
