// ShowMessageBox's rules over the platform's box.
#include <atomic>

#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {

// constinit: the toolkit plugs its box in from a static initializer.
constinit std::atomic<ToolkitMessageBox> toolkitBox{nullptr};

}  // namespace

// Atomic, so a thread showing a box sees either the old or the new function.
void SetToolkitMessageBox(ToolkitMessageBox box) { toolkitBox = box; }

int PlatformMessageBox(const Text& text, const Text& caption, int style, WindowHandle owner) {
    auto box = toolkitBox.load();
    // Without a toolkit box the result is 0, which ShowMessageBox turns into -1.
    return box ? box(text, caption, style, owner) : 0;
}

Text BoxClipboardText(const Text& caption, const Text& text, const std::vector<Text>& buttons) {
    const Text rule = "----------------------------------------";
    Text captions;
    for (const Text& button : buttons)
        captions = ConcatText(captions, BlankText(captions.empty() ? 0 : 3), button);
    return ConcatText(caption, "\r\n", rule, "\r\n", text, "\r\n", rule, "\r\n", captions, "\r\n");
}

int ShowMessageBox(const Text& text, int style, std::optional<Text> caption, WindowHandle owner) {
    // Task-modal unless system-modal was asked for.
    if (!(style & kSystemModal)) style |= kTaskModal;
    // The button code is returned lowered by one.
    return PlatformMessageBox(text, caption ? *caption : Text("信息："), style, owner) - 1;
}

}  // namespace lunvexa
