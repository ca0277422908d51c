#include "app/wrapping_edit_fltk.h"

#include <cstdlib>

#include "foundation/unique_handle.h"

namespace lunvexa {

WrappingEditBox::WrappingEditBox(int x, int y, int w, int h, bool verticalScrollBar)
    : Fl_Text_Editor(x, y, w, h) {
    Fl_Text_Editor::buffer(&ownedBuffer);
    // Without a space in reach the toolkit breaks at the last character that fits.
    wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    if (verticalScrollBar)
        scrollbar_align(FL_ALIGN_RIGHT);
    else
        scrollbar_width(0);  // the box still scrolls to follow the caret
    // Tab moves the focus instead of going into the text.
    add_key_binding(FL_Tab, 0, Fl_Text_Editor::kf_ignore);
    add_key_binding(FL_Tab, FL_SHIFT, Fl_Text_Editor::kf_ignore);
}

std::string WrappingEditBox::Value() const {
    const UniquePointer<char, std::free> text(ownedBuffer.text());
    return text ? std::string(text.get()) : std::string();
}

void WrappingEditBox::SetValue(const std::string& utf8) {
    ownedBuffer.text(utf8.c_str());
    insert_position(0);
}

int WrappingEditBox::ShownLines() {
    int lines = 1;
    for (int start = 0; line_end(start, true) < ownedBuffer.length(); ++lines)
        start = skip_lines(start, 1, true);
    return lines;
}

}  // namespace lunvexa
