/*
 * Keeps its own copy of the text and draws it with fl_draw, wrapped and clipped to the widget's
 * rectangle. SetText repaints the label alone when it has a box, or the window area beneath it
 * when it has none.
 */
#include "app/plain_label_fltk.h"

#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace lunvexa {

PlainLabel::PlainLabel(int x, int y, int w, int h, std::string text, bool transparent)
    : Fl_Widget(x, y, w, h), text_(std::move(text)) {
    box(transparent ? FL_NO_BOX : FL_FLAT_BOX);
    color(FL_BACKGROUND_COLOR);
}

void PlainLabel::draw() {
    draw_box();
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), w(), h(),
            FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP, nullptr, 0);
}

void PlainLabel::SetText(std::string text) {
    text_ = std::move(text);
    // A boxed label paints its own background, so redrawing the widget alone is enough to clear
    // the old text.
    if (box() != FL_NO_BOX) {
        redraw();
        return;
    }
    // What lies below is drawn again before the new text.
    if (Fl_Window* w = window()) w->damage(FL_DAMAGE_ALL, x(), y(), this->w(), h());
}

}  // namespace lunvexa
