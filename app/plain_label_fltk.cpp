#include "app/plain_label_fltk.h"

#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace lunvexa {

PlainLabel::PlainLabel(int x, int y, int w, int h, std::string text)
    : Fl_Widget(x, y, w, h), text_(std::move(text)) {
    box(FL_NO_BOX);
}

void PlainLabel::draw() {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), w(), h(),
            FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP, nullptr, 0);
}

void PlainLabel::SetText(std::string text) {
    text_ = std::move(text);
    // No background: what lies below is drawn again before the new text.
    if (Fl_Window* w = window()) w->damage(FL_DAMAGE_ALL, x(), y(), this->w(), h());
}

}  // namespace lunvexa
