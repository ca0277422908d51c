// Appending to the file LUNVEXA_LOG names, which anyone may have prepared:
// the file is created readable by the user alone, a link or reparse point
// at its name is refused rather than followed, and so is anything but a
// regular file of the user's own. Refused, the line is simply not written.
#pragma once

#include <string_view>

namespace lunvexa {

// False when the line was not written.
bool AppendToLogFile(const char* path, std::string_view line);

// A new file beside the log (a page kept for a report), made the same way
// but only where no file or link stands at the name yet. False when it was
// not made or not wholly written.
bool WriteNewLogFile(const char* path, std::string_view bytes);

}  // namespace lunvexa
