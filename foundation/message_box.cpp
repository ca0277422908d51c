// ShowMessageBox's rules over the platform's box.
#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {

Text BoxClipboardText(const Text& caption, const Text& text, const std::vector<Text>& buttons) {
    const Text rule = "----------------------------------------";
    Text captions;
    for (const Text& button : buttons)
        captions = ConcatText(captions, BlankText(captions.empty() ? 0 : 3), button);
    return ConcatText(caption, "\r\n", rule, "\r\n", text, "\r\n", rule, "\r\n", captions, "\r\n");
}

int ShowMessageBox(const Text& text, int style, std::optional<Text> caption, WindowHandle owner) {
    if (!(style & kSystemModal)) style |= kTaskModal;
    return PlatformMessageBox(text, caption ? *caption : Text("信息："), style, owner) - 1;
}

}  // namespace lunvexa
