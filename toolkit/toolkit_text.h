// Texts at the window toolkit's boundary: the program's GBK inside, the
// toolkit's own form outside (UTF-16 for Win32, UTF-8 for FLTK). Characters
// that cannot be converted become '?'.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text.h"

namespace lunvexa {

#ifdef _WIN32
using ToolkitString = std::wstring;
#else
using ToolkitString = std::string;
#endif
using ToolkitStringView = std::basic_string_view<ToolkitString::value_type>;

ToolkitString ToToolkit(std::string_view gbk);
Text FromToolkit(ToolkitStringView text);

}  // namespace lunvexa
