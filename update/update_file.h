// The file the update downloads into, taken by this copy of the program at
// its first Update and kept until the program ends, so that another copy
// leaves it alone and the file checked before the swap is the one the engine
// wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/text.h"
#include "foundation/unique_system_handle.h"
#include "transfer/output_file.h"
#include "update/download_check.h"

namespace lunvexa {

class UpdateFile {
  public:
    enum class Taken { Ours, AnotherCopys, Failed };

    // Takes the file of that name, emptying what an earlier download left.
    // On Linux an exclusive lock claims it: a file another copy has claimed is
    // left as it is (AnotherCopys). On Windows the engine's own handle, which
    // refuses deletion and every other writer, keeps it from other copies; a
    // left-over is removed.
    static Taken Take(const Text& path, std::unique_ptr<UpdateFile>& out);
    ~UpdateFile();
    UpdateFile(const UpdateFile&) = delete;
    UpdateFile& operator=(const UpdateFile&) = delete;

    // Whether the engine, finding a file of that name, is to write into it:
    // it is the one taken.
    bool WriteInto(const Text& path) const;

    struct Contents {
        std::optional<std::int64_t> size;
        FileBytesAt read;
    };
    // What the engine wrote, when the name still leads to the file taken.
    // engineFile is the engine's handle on it (TakeTaskFile). On Windows it is
    // read through and kept until the program ends, so that nobody can write
    // the file between the check and the replace script's move; on Linux it
    // is closed at once, since a file open for writing cannot be started.
    std::optional<Contents> Written(const Text& path, std::unique_ptr<OutputFile> engineFile);

    // Cuts what Written gave to its first size bytes: the program without
    // its signature.
    bool CutTo(const Text& path, std::int64_t size);

    // No download came to write into it: the file taken goes, if the name
    // still leads to it.
    void Remove(const Text& path) const;

  private:
    explicit UpdateFile(UniqueFile held) : held_(std::move(held)) {}
    UniqueFile held_;
    std::unique_ptr<OutputFile> engineFile_;
};

}  // namespace lunvexa
