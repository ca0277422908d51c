// A multi-line edit box on FLTK whose long lines wrap at the right edge,
// breaking between characters where a line has no space (Chinese has none).
#pragma once

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include <string>

namespace lunvexa {

namespace detail {
// A base of its own so that the buffer outlives the editor that shows it.
struct OwnedTextBuffer {
    Fl_Text_Buffer ownedBuffer;
};
}  // namespace detail

class WrappingEditBox : private detail::OwnedTextBuffer, public Fl_Text_Editor {
  public:
    WrappingEditBox(int x, int y, int w, int h, bool verticalScrollBar);

    std::string Value() const;  // UTF-8, lines separated by LF
    void SetValue(const std::string& utf8);

    bool Wraps() const { return mContinuousWrap != 0; }
    bool ShowsScrollBar() const { return scrollbar_width() > 0; }
    int ShownLines();  // wrapped lines counted
};

}  // namespace lunvexa
