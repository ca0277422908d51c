#include "foundation/process_files.h"
#include "update/update_file.h"

namespace lunvexa {

// Nothing is held here: the engine creates the file and holds it open
// without leave to delete it, so another copy cannot remove it; it writes its
// own download under another name, which the check before the swap refuses.
UpdateFile::Taken UpdateFile::Take(const Text& path, std::unique_ptr<UpdateFile>& out) {
    if (FileExists(path)) RemoveFile(path);
    out.reset(new UpdateFile(UniqueFile()));
    return Taken::Ours;
}

UpdateFile::~UpdateFile() = default;

bool UpdateFile::WriteInto(const Text&) const { return false; }

std::optional<UpdateFile::Contents> UpdateFile::Written(const Text& path) const {
    return Contents{FileSize(path), FileReader(path)};
}

// The engine made no file.
void UpdateFile::Remove(const Text&) const {}

}  // namespace lunvexa
