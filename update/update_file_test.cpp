// The file the update downloads into, as two copies of the program see it.
#include "update/update_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "foundation/command_line.h"
#include "foundation/process_files.h"
#include "foundation/unique_system_handle.h"
#include "testing/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lunvexa {
namespace {

namespace fs = std::filesystem;

class UpdateFileTest : public ::testing::Test {
  protected:
    Text In(const char* name) const { return scratch.Path(name); }

    testing::ScratchFolder scratch{"lunvexa update file "};
    const fs::path& folder = scratch.Folder();
};

Bytes ReadAll(const UpdateFile::Contents& c) { return c.read(0, 1 << 20); }

#ifndef _WIN32

TEST_F(UpdateFileTest, OneCopyAtATimeAndTheCheckSeesTheFileTaken) {
    const Text path = In("UP.tmp");
    ASSERT_TRUE(WriteFileBytes(path, "left by an earlier download"));
    std::unique_ptr<UpdateFile> first;
    ASSERT_EQ(UpdateFile::Take(path, first), UpdateFile::Taken::Ours);
    EXPECT_EQ(FileSize(path), 0) << "a left-over is emptied";

    // The engine finds the name taken and writes into that very file.
    EXPECT_TRUE(first->WriteInto(path));
    ASSERT_TRUE(WriteFileBytes(path, "downloaded"));
    auto written = first->Written(path, nullptr);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size, 10);
    EXPECT_EQ(ReadAll(*written), "downloaded");

    // A second copy, in a process of its own, leaves it alone.
    EXPECT_EXIT(
        {
            std::unique_ptr<UpdateFile> second;
            std::_Exit(UpdateFile::Take(path, second) == UpdateFile::Taken::AnotherCopys ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // So does a second Update of this copy that forgot the first.
    std::unique_ptr<UpdateFile> again;
    EXPECT_EQ(UpdateFile::Take(path, again), UpdateFile::Taken::AnotherCopys);
    EXPECT_EQ(ReadFileStart(path, 100), "downloaded");

    // Another file put under the name is not what the engine wrote.
    const Text other = In("other");
    ASSERT_TRUE(WriteFileBytes(other, "half-written by someone else"));
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(first->WriteInto(path));
    EXPECT_FALSE(first->Written(path, nullptr).has_value());
    EXPECT_FALSE(first->CutTo(path, 4));

    first->Remove(path);
    EXPECT_EQ(ReadFileStart(path, 100), "half-written by someone else")
        << "only the file taken is removed";
    first.reset();
    EXPECT_EQ(UpdateFile::Take(path, again), UpdateFile::Taken::Ours)
        << "free once the first copy let go";
    again->Remove(path);
    EXPECT_FALSE(FileExists(path)) << "a file nothing was downloaded into is removed";
}

// The signature goes before the swap; the file stays the one taken.
TEST_F(UpdateFileTest, TheSignatureIsCutOffTheFileTaken) {
    const Text path = In("UP.tmp");
    std::unique_ptr<UpdateFile> held;
    ASSERT_EQ(UpdateFile::Take(path, held), UpdateFile::Taken::Ours);
    ASSERT_TRUE(WriteFileBytes(path, "program|signature"));
    auto written = held->Written(path, nullptr);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(held->CutTo(path, 7));
    EXPECT_EQ(ReadFileStart(path, 100), "program");
    EXPECT_EQ(ReadAll(*written), "program");
    EXPECT_TRUE(held->WriteInto(path)) << "still the file taken";
}

// The replace script starts the new build the moment the program's image is
// gone, which on Linux can be before the program's files are closed: a
// handle open for writing would make that start fail (text file busy).
TEST_F(UpdateFileTest, TheFileHeldCanBeStartedAsAProgram) {
    const Text path = In("UP.tmp");
    std::unique_ptr<UpdateFile> held;
    ASSERT_EQ(UpdateFile::Take(path, held), UpdateFile::Taken::Ours);
    ASSERT_TRUE(WriteFileBytes(path, ReadFileStart("/bin/true", 16 << 20)));
    fs::permissions(folder / "UP.tmp", fs::perms::owner_all);
    EXPECT_TRUE(RunProgram(QuoteArgument(path), true, 1));
    EXPECT_TRUE(held->WriteInto(path));
}

TEST_F(UpdateFileTest, NamesThatCannotBeTaken) {
    std::unique_ptr<UpdateFile> file;
    EXPECT_EQ(UpdateFile::Take(In("no folder/UP.tmp"), file), UpdateFile::Taken::Failed);
    ASSERT_TRUE(WriteFileBytes(In("target"), "x"));
    fs::create_symlink(folder / "target", folder / "UP.tmp");
    EXPECT_EQ(UpdateFile::Take(In("UP.tmp"), file), UpdateFile::Taken::Failed)
        << "a planted link is not followed";
    EXPECT_EQ(ReadFileStart(In("target"), 10), "x");
}

#else

bool OthersCanWrite(const Text& path) {
    return static_cast<bool>(UniqueFileHandle(CreateFileA(path.c_str(), GENERIC_WRITE,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                          nullptr, OPEN_EXISTING, 0, nullptr)));
}

// Between the check and the replace script's move nobody may change the
// file: the check reads it through the engine's own handle, which lets no
// other writer in, and that handle stays open until the program ends.
TEST_F(UpdateFileTest, TheEnginesHandleIsReadAndKeptUntilTheProgramEnds) {
    const Text path = In("UP.tmp");
    ASSERT_TRUE(WriteFileBytes(path, "left by an earlier download"));
    std::unique_ptr<UpdateFile> file;
    ASSERT_EQ(UpdateFile::Take(path, file), UpdateFile::Taken::Ours);
    EXPECT_FALSE(FileExists(path)) << "a left-over is removed";
    EXPECT_FALSE(file->WriteInto(path)) << "a file in the way is not ours to overwrite";
    EXPECT_FALSE(file->Written(path, nullptr).has_value()) << "nothing read by name";

    std::unique_ptr<OutputFile> engine;
    ASSERT_EQ(OutputFile::Create(path, 17, false, engine, FileSharing::Held),
              CreateResult::Created);
    ASSERT_TRUE(engine->WriteAt(0, "program|signature"));
    auto written = file->Written(path, std::move(engine));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size, 17);
    EXPECT_EQ(ReadAll(*written), "program|signature");
    EXPECT_FALSE(OthersCanWrite(path));
    EXPECT_FALSE(RemoveFile(path));

    EXPECT_TRUE(file->CutTo(path, 7));
    EXPECT_EQ(ReadFileStart(path, 100), "program") << "others may still read it";
    EXPECT_FALSE(OthersCanWrite(path));
    file.reset();
    EXPECT_TRUE(OthersCanWrite(path)) << "free once the program has let go";
}

#endif

}  // namespace
}  // namespace lunvexa
