// A new, empty folder of the system's temporary folder for one test, removed
// with everything in it when the test is done.
#pragma once

#include <filesystem>
#include <string>

namespace lunvexa::testing {

class ScratchFolder {
  public:
    // prefix starts the folder's name; a blank in it tests paths with blanks.
    explicit ScratchFolder(const std::string& prefix = "lunvexa-test-");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    // The folder, or a name in it, spelt with this system's separators.
    std::string Path(const std::string& relative = {}) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace lunvexa::testing
