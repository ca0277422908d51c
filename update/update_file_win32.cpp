#include "foundation/process_files.h"
#include "foundation/unique_system_handle.h"
#include "update/update_file.h"

namespace lunvexa {

// Nothing is held here: the engine creates the file and holds it open
// without leave to delete or write it, so another copy cannot touch it; it
// writes its own download under another name, which the check before the
// swap refuses.
UpdateFile::Taken UpdateFile::Take(const Text& path, std::unique_ptr<UpdateFile>& out) {
    if (FileExists(path)) RemoveFile(path);
    out.reset(new UpdateFile(UniqueFile()));
    return Taken::Ours;
}

UpdateFile::~UpdateFile() = default;

bool UpdateFile::WriteInto(const Text&) const { return false; }

// The engine made the file under that name and lets nobody remove it while
// its handle is open: the name still leads to it.
std::optional<UpdateFile::Contents> UpdateFile::Written(const Text&,
                                                        std::unique_ptr<OutputFile> engineFile) {
    if (!engineFile) return std::nullopt;
    engineFile_ = std::move(engineFile);
    const OutputFile* file = engineFile_.get();
    return Contents{file->Size(), [file](std::uint64_t offset, std::size_t count) {
                        return file->ReadAt(offset, count);
                    }};
}

bool UpdateFile::CutTo(const Text&, std::int64_t size) {
    return engineFile_ && engineFile_->CutTo(size);
}

// The engine made no file.
void UpdateFile::Remove(const Text&) const {}

}  // namespace lunvexa
