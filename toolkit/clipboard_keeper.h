// The copied text outliving the program. On Windows the system keeps the
// clipboard's content. On Linux the text is served by the program that
// copied it, so at the end it goes to a keeper: the program started again on
// its own, which hands it to a clipboard manager when one runs and otherwise
// serves it itself until another program takes the clipboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lunvexa {

// Called first by a program whose copies are to outlive it. Started as a
// keeper (a hidden argument), it serves the text on its standard input and
// gives the exit code; otherwise it gives nothing, and from then on the text
// the program holds on the clipboard when it ends is handed over.
std::optional<int> KeepClipboardIfAsked(int argc, char** argv);

#ifndef _WIN32
// True once KeepClipboardIfAsked has been called in an ordinary start.
bool ClipboardKeeperAvailable();

// Starts a detached keeper of the UTF-8 text and waits until it holds the
// clipboard (a few seconds at most); false when it did not come to.
bool StartClipboardKeeper(std::string_view utf8);

// The keeper's work on the display: takes the clipboard, offers the text to
// a clipboard manager, serves it, and gives the exit code once another
// program owns the clipboard. ready is called once the clipboard is held.
int ServeClipboard(const std::string& utf8, void (*ready)());
#endif

}  // namespace lunvexa
