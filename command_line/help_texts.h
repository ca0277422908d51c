// What --help and --version print for each program. The manual pages are
// made from the same texts.
#pragma once

#include <string>

namespace lunvexa {

extern const char kWindowHelp[];
extern const char kGetHelp[];
extern const char kResolveHelp[];

// "PROGRAM VERSION" and the licence line.
std::string VersionText(const char* program);

}  // namespace lunvexa
