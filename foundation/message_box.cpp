// ShowMessageBox's rules over the platform's box.
#include "foundation/services.h"
#include "foundation/ui_thread.h"

namespace lunvexa {
namespace {
constexpr int kSystemModal = 0x1000;
constexpr int kTaskModal = 0x2000;
}  // namespace

int ShowMessageBox(const Text& text, int style, std::optional<Text> caption, WindowHandle owner) {
    if (!(style & kSystemModal)) style |= kTaskModal;
    return PlatformMessageBox(text, caption ? *caption : Text("信息："), style, owner) - 1;
}

}  // namespace lunvexa
