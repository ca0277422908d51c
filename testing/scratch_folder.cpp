#include "testing/scratch_folder.h"

#include <random>

namespace lunvexa::testing {

// Created, not found: a folder that already exists could be another
// program's, or a link planted in the shared temporary folder.
ScratchFolder::ScratchFolder(const std::string& prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (;;) {
        folder_ = base / (prefix + std::to_string(random()) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(folder_)) break;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string ScratchFolder::Path(const std::string& relative) const {
    std::filesystem::path path = relative.empty() ? folder_ : folder_ / relative;
    return path.make_preferred().string();
}

}  // namespace lunvexa::testing
