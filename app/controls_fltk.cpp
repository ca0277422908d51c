// The controls' widgets on FLTK.
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>

#include "app/line_breaks.h"
#include "app/plain_label_fltk.h"
#include "app/window_internals.h"
#include "app/window_toolkit.h"
#include "app/wrapping_edit_fltk.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {

// Gives the control's widget only when it is of the requested type; dynamic_cast yields null for
// another type or for a null handle.
template <typename Widget>
Widget* Find(Control c) {
    return dynamic_cast<Widget*>(static_cast<Fl_Widget*>(ControlHandle(c)));
}

}  // namespace

Text ReadWidgetText(Control c) {
    // The types are tried in turn and the first match decides the conversion; a multi-line box's
    // LF breaks go back to CR LF.
    if (auto* lines = Find<WrappingEditBox>(c)) return FromToolkit(LfToCrLf(lines->Value()));
    if (auto* box = Find<Fl_Input>(c)) return FromToolkit(box->value());
    if (auto* label = Find<PlainLabel>(c)) return FromToolkit(label->Text());
    // A button without a label reads as empty text.
    if (auto* button = Find<Fl_Button>(c))
        return FromToolkit(button->label() ? button->label() : "");
    // A control of none of these types, such as one with no widget, reads as empty.
    return {};
}

void WriteWidgetText(Control c, const Text& text) {
    if (auto* lines = Find<WrappingEditBox>(c)) {
        lines->SetValue(CrLfToLf(ToToolkit(text)));
    } else if (auto* box = Find<Fl_Input>(c)) {
        box->value(ToToolkit(text).c_str());
    } else if (auto* label = Find<PlainLabel>(c)) {
        label->SetText(ToToolkit(text));
    } else if (auto* button = Find<Fl_Button>(c)) {
        // copy_label makes the button keep its own copy, since the converted string ends with this
        // statement.
        button->copy_label(ToToolkit(text).c_str());
    }
}

void EnableWidget(Control c, bool enabled) {
    if (auto* widget = static_cast<Fl_Widget*>(ControlHandle(c)))
        enabled ? widget->activate() : widget->deactivate();
}

void ShowWidgetProgress(Control bar, int position) {
    // The position arrives already capped at kProgressMaximum by the caller in controls.cpp.
    if (auto* progress = Find<Fl_Progress>(bar)) progress->value(static_cast<float>(position));
}

int WidgetProgressMaximum(Control bar) {
    auto* progress = Find<Fl_Progress>(bar);
    return progress ? static_cast<int>(progress->maximum()) : 0;
}

}  // namespace lunvexa
