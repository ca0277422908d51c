// The replace scripts run for real: /bin/sh on Linux, the command
// interpreter on Windows, in scratch folders whose paths hold blanks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/command_line.h"
#include "foundation/unique_system_handle.h"
#include "testing/build_files.h"
#include "testing/scratch_folder.h"
#include "update/replace_restart.h"
#include "update/update_file.h"
#include "update/update_script.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Handed to posix_spawn so each spawned copy gets this test's environment.
extern char** environ;
#else
#include <windows.h>
#endif

namespace lunvexa {
namespace {

namespace fs = std::filesystem;

// Paths with blanks: the scripts must quote every path they use.
struct ScratchFolder : testing::ScratchFolder {
    // Every scratch folder's name starts with a prefix that holds blanks.
    ScratchFolder() : testing::ScratchFolder("lunvexa update test ") {}
};

// Reads at most the first 1 << 24 bytes.
Bytes FileBytes(const Text& path) { return ReadFileStart(path, 1 << 24); }

// Polls for a file's content; the started program runs on its own.
Bytes AwaitFile(const Text& path) {
    // Waits up to 200 × 50 ms, 10 s in all, for the file to appear, then 100 ms more so its writer
    // can finish before the read.
    for (int i = 0; i < 200 && !FileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return FileBytes(path);
}

#ifndef _WIN32

// Starts program by its path with one argument, with no PATH search, and returns -1 if it cannot
// be started. The copies of sleep take the argument as the seconds to sleep.
pid_t Spawn(const Text& program, const char* argument) {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// waitpid with WNOHANG gives 0 while the child has not changed state. A child that has ended is
// reaped by this call and counts as not running.
bool StillRunning(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Blocks until the child ends and returns the raw wait status for WIFEXITED and the like.
int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class PosixScript : public ::testing::Test {
  protected:
    // The program is a copy of sleep named prog name, in a folder whose name holds a blank and an
    // apostrophe, with mode 0750. The elsewhere folder holds a copy that shares only the name. The
    // script folder is made by mkdtemp as ReplaceAndRestart does, and each test sets programPid
    // itself.
    void SetUp() override {
        fs::create_directory(scratch.Path(folderName));
        fs::create_directory(scratch.Path("elsewhere"));
        fs::copy_file("/bin/sleep", old);
        fs::permissions(old, fs::perms(0750));
        fs::copy_file("/bin/sleep", elsewhere);
        Text scriptFolder = scratch.Path("script-XXXXXX");
        ASSERT_NE(mkdtemp(scriptFolder.data()), nullptr);
        values = {scratch.Path(folderName), "prog name", 0, 0750, scriptFolder, "update.sh"};
    }

    // Writes the script for values and runs it with /bin/sh, waiting for it to end.
    bool RunScript() {
        const Text script = InFolder(values.scriptFolder, values.scriptName, '/');
        return WriteFileBytes(script, PosixUpdateScript(values)) &&
               RunProgram(ConcatText("/bin/sh ", QuoteArgument(script)), true, 1);
    }

    ScratchFolder scratch;
    const Text folderName = "app's folder 1";
    const Text old = scratch.Path(folderName + "/prog name");
    const Text update = scratch.Path(folderName + "/UP.tmp");
    const Text marker = scratch.Path(folderName + "/update-marker.txt");
    const Text elsewhere = scratch.Path("elsewhere/prog name");
    PosixScriptValues values;
};

// Only the copy that asked for the update ends; another copy of the program,
// such as the one keeping the clipboard, goes on running the old build.
TEST_F(PosixScript, ReplacesTheEndedProgramAndStartsTheNewOne) {
    // The download is mode 0600, yet the swapped program must end up 0750, the mode given in
    // values.
    fs::copy_file(MarkerProgram(), update);
    fs::permissions(update, fs::perms(0600));
    const pid_t program = Spawn(old, "1");          // ends by itself, as the program does
    const pid_t sameExecutable = Spawn(old, "60");  // another copy of this very file
    const pid_t sameName = Spawn(elsewhere, "60");  // only the name is the same
    values.programPid = program;

    ASSERT_TRUE(RunScript());
    const int programStatus = Reap(program);
    EXPECT_TRUE(WIFEXITED(programStatus) && WEXITSTATUS(programStatus) == 0)
        << "waited for, not ended by force";
    EXPECT_TRUE(StillRunning(sameExecutable)) << "another copy is left alone";
    EXPECT_TRUE(StillRunning(sameName));
    // The two other sleepers are ended here so they do not outlive the test.
    for (const pid_t other : {sameExecutable, sameName}) {
        kill(other, SIGKILL);
        Reap(other);
    }

    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram()));
    EXPECT_EQ(fs::status(old).permissions(), fs::perms(0750));
    // Both the download and the script's own folder are gone.
    EXPECT_FALSE(FileExists(update));
    EXPECT_FALSE(FileExists(values.scriptFolder));
    // The started marker program writes its working folder and a newline to update-marker.txt.
    EXPECT_EQ(AwaitFile(marker), values.folder + "\n") << "started from the program's folder";
}

// A program that does not end within the script's wait of 10 s is ended;
// nothing else is.
TEST_F(PosixScript, EndsTheProgramThatAskedIfItDoesNotEndItself) {
    fs::copy_file(MarkerProgram(), update);
    // This program sleeps 60 s, past the script's wait, so the script has to end it itself.
    const pid_t program = Spawn(old, "60");
    const pid_t sameExecutable = Spawn(old, "60");
    values.programPid = program;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunScript());
    // RunScript waits for the script, so the elapsed time covers the script's wait for the
    // program.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "given its time to end";
    const int programStatus = Reap(program);
    // Only the program given by programPid is killed, and by SIGKILL; the other copy of the same
    // file runs on.
    EXPECT_TRUE(WIFSIGNALED(programStatus) && WTERMSIG(programStatus) == SIGKILL);
    EXPECT_TRUE(StillRunning(sameExecutable));
    kill(sameExecutable, SIGKILL);
    Reap(sameExecutable);
    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram()));
    EXPECT_EQ(AwaitFile(marker), values.folder + "\n");
}

TEST_F(PosixScript, ACopyTakingUpTheNameOnceTheProgramHasEndedCannotSpoilTheSwap) {
    std::unique_ptr<UpdateFile> held;
    // The test holds the UP.tmp lock as the updating program would while it sets the download
    // aside.
    ASSERT_EQ(UpdateFile::Take(update, held), UpdateFile::Taken::Ours);
    ASSERT_TRUE(WriteFileBytes(update, FileBytes(MarkerProgram())));
    const pid_t program = Spawn(old, "60");
    values.programPid = program;
    // SetDownloadAside renames UP.tmp while the lock is still held, and the script is then started
    // without waiting, as ReplaceAndRestart does.
    values.downloadName = SetDownloadAside(values.folder);
    const Text script = InFolder(values.scriptFolder, values.scriptName, '/');
    ASSERT_TRUE(WriteFileBytes(script, PosixUpdateScript(values)));
    ASSERT_TRUE(RunProgram(ConcatText("/bin/sh ", QuoteArgument(script)), false, 1));

    // The program ends, and with it its lock; another copy's Update takes
    // UP.tmp before the script, still waiting for the end, moves the download.
    held.reset();
    std::unique_ptr<UpdateFile> anotherCopy;
    // Taking UP.tmp succeeds again, but the download is already under another name. The program is
    // then ended so the script stops waiting.
    EXPECT_EQ(UpdateFile::Take(update, anotherCopy), UpdateFile::Taken::Ours);
    kill(program, SIGKILL);
    Reap(program);

    // Polls up to 300 × 50 ms, 15 s in all, for the script's folder to go, which happens at the
    // script's end.
    for (int i = 0; i < 300 && FileExists(values.scriptFolder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(FileExists(values.scriptFolder)) << "the script has ended";
    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram())) << "the program is the whole download";
    EXPECT_EQ(AwaitFile(marker), values.folder + "\n");
}

TEST_F(PosixScript, WithoutTheDownloadNothingIsTouched) {
    const Bytes before = FileBytes(old);
    // No UP.tmp exists. The process named by programPid must outlive the script, and old must keep
    // its bytes.
    const pid_t sameExecutable = Spawn(old, "60");
    values.programPid = sameExecutable;

    ASSERT_TRUE(RunScript());
    EXPECT_TRUE(StillRunning(sameExecutable));
    kill(sameExecutable, SIGKILL);
    Reap(sameExecutable);
    EXPECT_EQ(FileBytes(old), before);
    EXPECT_FALSE(FileExists(values.scriptFolder));
    // Gives any started program 300 ms to write its marker before checking that none was written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(FileExists(marker));
}

TEST(RunProgram, StartsWithoutAShell) {
    ScratchFolder scratch;
    const Text made = scratch.Path("made by child");
    // $0 in the -c string is the first argument after it, here the quoted path, so the whole path
    // reaches touch as one argument.
    EXPECT_TRUE(RunProgram(
        ConcatText("/bin/sh -c ", QuoteArgument("exec touch \"$0\""), " ", QuoteArgument(made)),
        true));
    EXPECT_TRUE(FileExists(made));
    // A command line is not a shell line: ; and $ are plain bytes of the argument.
    EXPECT_TRUE(RunProgram(ConcatText("/bin/touch ", QuoteArgument(scratch.Path("a;b $x"))), true));
    EXPECT_TRUE(FileExists(scratch.Path("a;b $x")));

    const auto start = std::chrono::steady_clock::now();
    // sleep 5 is only started, not waited for, so this returns in under 2 s.
    EXPECT_TRUE(RunProgram("/bin/sleep 5", false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << "not waited for";

    // A missing program and a blank command line both fail, whether waited for or not.
    for (bool wait : {true, false}) {
        EXPECT_FALSE(RunProgram(QuoteArgument(scratch.Path("no such program")), wait));
        EXPECT_FALSE(RunProgram("  ", wait));
    }
}

#else

class WindowsScript : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_TRUE(fs::create_directory(elsewhere));
        // The current folder is kept so that TearDown can set it back.
        GetCurrentDirectoryA(sizeof previous, previous);
        // The script must not rely on its current folder: from a network
        // folder the command interpreter starts in the Windows folder instead.
        ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
    }
    void TearDown() override { SetCurrentDirectoryA(previous); }

    // renameTries is passed into the script: 30 tries by default, fewer where the rename is meant
    // to fail.
    bool RunScript(int renameTries = 30) {
        return WriteFileBytes(script, WindowsUpdateScript(folder, "old app.exe", renameTries)) &&
               RunProgram(ConcatText("\"", script, "\""), true, 1);
    }

    ScratchFolder scratch;
    char previous[MAX_PATH] = {};
    const Text folder = scratch.Path("app dir");
    const Text elsewhere = scratch.Path("somewhere else");
    const Text old = scratch.Path("app dir\\old app.exe");
    const Text update = scratch.Path("app dir\\UP.tmp");
    const Text marker = scratch.Path("app dir\\update-marker.txt");
    // The script lies in the scratch root, outside the app folder.
    const Text script = scratch.Path("1.bat");
};

TEST_F(WindowsScript, CommandInterpreterReplacesAndStarts) {
    // The old program is plain text; the marker download replaces it and is started.
    ASSERT_TRUE(WriteFileBytes(old, "old program"));
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), update.c_str(), TRUE));
    ASSERT_TRUE(RunScript());
    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram()));
    EXPECT_FALSE(FileExists(update));
    EXPECT_FALSE(FileExists(script)) << "the script removes itself";
    EXPECT_EQ(AwaitFile(marker), folder + "\n") << "started from the program's folder";
}

// Without UP.tmp the script only starts the old program again, which here is the marker itself.
TEST_F(WindowsScript, WithoutTheDownloadTheOldProgramStays) {
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), old.c_str(), TRUE));
    ASSERT_TRUE(RunScript());
    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram()));
    EXPECT_FALSE(FileExists(script));
    EXPECT_EQ(AwaitFile(marker), folder + "\n") << "started again as it was";
}

// Held open without leave to delete or rename it, as a virus scanner may hold it.
struct HeldFile {
    // Shares reading and writing but not deletion, so renaming or deleting the file fails while it
    // is open.
    explicit HeldFile(const Text& path)
        : file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    bool held() const { return static_cast<bool>(file); }

    UniqueFileHandle file;
};

// Two rename tries keep the test short. RunScript waits for the script, so the file is held for
// the whole run and released at the block's end.
TEST_F(WindowsScript, ADownloadThatStaysLockedLeavesTheOldProgramInPlace) {
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), old.c_str(), TRUE));
    ASSERT_TRUE(WriteFileBytes(update, "the new program"));
    {
        HeldFile scanner(update);
        ASSERT_TRUE(scanner.held());
        ASSERT_TRUE(RunScript(2));
    }
    EXPECT_EQ(FileBytes(old), FileBytes(MarkerProgram())) << "the old program is still there";
    EXPECT_EQ(FileBytes(update), "the new program") << "the download is kept for another try";
    EXPECT_FALSE(FileExists(script));
    EXPECT_EQ(AwaitFile(marker), folder + "\n") << "the old program started again";
}

TEST(RunProgram, StartsAndWaitsOrNot) {
    ScratchFolder scratch;
    const Text made = scratch.Path("made by child.txt");
    // The child has written the file before RunProgram returns, since it waits.
    EXPECT_TRUE(RunProgram(ConcatText("cmd /c echo x> \"", made, "\""), true, 1));
    EXPECT_TRUE(FileExists(made));
    // Not waited for, the ping is only started and the call returns.
    EXPECT_TRUE(RunProgram("cmd /c ping -n 4 127.0.0.1 >nul", false, 1));
    // A missing program fails, whether waited for or not.
    for (bool wait : {true, false})
        EXPECT_FALSE(RunProgram(ConcatText("\"", scratch.Path("none.exe"), "\""), wait));
}

#endif

// WriteFileBytes fails for an empty path or a missing folder, and empties an existing file first.
// Bytes given an explicit length keep the NUL byte, and a folder exists but has no size.
// ExecutableName is the test binary's bare name, and TempFolderPath ends in the path separator.
TEST(FileHelpers, WriteReadSizeRemove) {
    ScratchFolder scratch;
    const Text file = scratch.Path("a file");
    EXPECT_FALSE(WriteFileBytes("", "x"));
    EXPECT_FALSE(FileSize(file).has_value());
    EXPECT_TRUE(WriteFileBytes(file, Bytes("ab\0cd", 5)));
    EXPECT_EQ(FileSize(file), 5);
    EXPECT_EQ(ReadFileStart(file, 3), Bytes("ab\0", 3));
    EXPECT_TRUE(WriteFileBytes(file, "z"));
    EXPECT_EQ(FileBytes(file), "z") << "an existing file is emptied first";
    EXPECT_TRUE(FileExists(scratch.Path()));
    EXPECT_FALSE(FileSize(scratch.Path()).has_value()) << "a folder has no file size";
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(WriteFileBytes(scratch.Path("no folder/x"), "x"));
#ifdef _WIN32
    EXPECT_EQ(ExecutableName(), "update_tests.exe");
#else
    EXPECT_EQ(ExecutableName(), "update_tests");
#endif
    const Text temp = TempFolderPath();
    EXPECT_EQ(temp.back(), kPathSeparator);
    EXPECT_TRUE(FileExists(temp));
}

}  // namespace
}  // namespace lunvexa
