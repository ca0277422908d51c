// The system keeps the clipboard's content after the program has ended.
#include "toolkit/clipboard_keeper.h"

namespace lunvexa {

std::optional<int> KeepClipboardIfAsked(int, char**) { return std::nullopt; }

}  // namespace lunvexa
