// Window facts as FLTK and the X server hold them.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/line_breaks.h"
#include "app/main_window.h"
#include "app/plain_label_fltk.h"
#include "app/window_internals.h"
#include "app/wrapping_edit_fltk.h"
#include "foundation/unique_handle.h"
#include "testing/window_probe.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa::probe {
namespace {

// Fl::get_color splits an FLTK colour, whether an index or packed RGB, into its three components.
Rgb ColourOf(Fl_Color c) {
    unsigned char r, g, b;
    Fl::get_color(c, r, g, b);
    return {r, g, b};
}

// The functions a window manager is told to offer (_MOTIF_WM_HINTS).
struct MotifFunctions {
    bool resize = true, minimize = true, maximize = true;
};

// Gives all three functions as offered when the atom, the property or its functions field is
// absent, so a window without Motif hints counts as fully decorated.
MotifFunctions ReadMotifFunctions(Window xid) {
    MotifFunctions result;
    Atom hints = XInternAtom(fl_display, "_MOTIF_WM_HINTS", True);
    if (hints == None) return result;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Five longs cover every field of the hints; Xlib hands format-32 data back as an array of
    // long, hence the cast below.
    if (XGetWindowProperty(fl_display, xid, hints, 0, 5, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return result;
    const UniquePointer<unsigned char, XFree> owned(data);
    auto* fields = reinterpret_cast<unsigned long*>(data);
    // fields[0] is the flags word, whose bit 1 says fields[1] is meaningful; count below 2 means
    // the functions word itself is missing.
    if (count < 2 || !(fields[0] & 1)) return result;  // functions not given
    const unsigned long f = fields[1];
    const bool listedAreRemoved = f & 1;  // MWM_FUNC_ALL
    // With the all bit set, listed bits name what is removed, otherwise what is offered. Example:
    // f = 17 (all plus 16) gives resize and minimize offered, maximize not.
    auto offered = [&](unsigned long bit) { return listedAreRemoved != bool(f & bit); };
    result.resize = offered(2);
    result.minimize = offered(8);
    result.maximize = offered(16);
    return result;
}

Fl_Widget* Widget(Control c) { return static_cast<Fl_Widget*>(ControlHandle(c)); }

// Sorted by x, so index 0 is the leftmost button, the order PressBoxButton and BoxButtonCount
// number them in.
std::vector<Fl_Button*> Buttons(Fl_Window* box) {
    std::vector<Fl_Button*> buttons;
    for (int i = 0; i < box->children(); ++i)
        if (auto* b = dynamic_cast<Fl_Button*>(box->child(i))) buttons.push_back(b);
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return buttons;
}

// Lives on RunUiUntil's stack; the timeout carries its address, so the timeout must be removed
// before that frame returns.
struct UiStep {
    const std::function<bool()>* step;
    bool done = false;
};

// A timeout fires inside any loop of the UI thread, a modal box's included.
void StepOnUi(void* data) {
    auto* run = static_cast<UiStep*>(data);
    if (!run->done && (*run->step)()) run->done = true;
    // Reschedules itself every 5 ms until the step succeeds; once done it stops, and nothing calls
    // the step again.
    if (!run->done) Fl::repeat_timeout(0.005, StepOnUi, data);
}

}  // namespace

WindowFacts ProbeWindow(WindowHandle handle) {
    WindowFacts facts;
    auto* window = static_cast<Fl_Window*>(handle);
    if (!window || !window->shown()) return facts;
    Window xid = fl_xid(window), child;
    int x = 0, y = 0;
    // The window's origin translated to root coordinates gives the client area's screen position.
    XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child);
    facts.client = {x, y, window->w(), window->h()};
    // FLTK reports no window-manager frame, so frame equals client here.
    facts.frame = facts.client;  // the frame, if any, is the window manager's
    facts.screenWidth = DisplayWidth(fl_display, fl_screen);
    facts.screenHeight = DisplayHeight(fl_display, fl_screen);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(fl_display, xid, &hints, &supplied);
    // A window whose minimum and maximum sizes are both set and equal cannot be resized or
    // maximized, whatever the Motif hints say.
    const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    const MotifFunctions functions = ReadMotifFunctions(xid);
    facts.resizable = !fixed && functions.resize;
    facts.maximizable = !fixed && functions.maximize;
    // Minimizing is left to the Motif hints alone, since a fixed size does not prevent it.
    facts.minimizable = functions.minimize;
    facts.caption = FromToolkit(window->label() ? window->label() : "");
    return facts;
}

ControlFacts ProbeControl(Control c) {
    ControlFacts facts;
    Fl_Widget* w = Widget(c);
    if (!w) return facts;
    facts.exists = true;
    facts.rect = {w->x(), w->y(), w->w(), w->h()};
    facts.visible = w->visible();
    facts.enabled = w->active();
    facts.sunken = w->box() == FL_DOWN_BOX || w->box() == FL_DOWN_FRAME;
    facts.ownBackground = w->box() != FL_NO_BOX;
    Fl_Widget* focus = Fl::focus();
    // take_focus moves focus to the widget and returns nonzero only if it accepts it; the previous
    // focus holder is given focus back at once so probing does not disturb the test.
    facts.tabStop = w->take_focus() != 0;
    if (focus) focus->take_focus();
    if (auto* input = dynamic_cast<Fl_Input*>(w)) {
        facts.multiline = input->input_type() == FL_MULTILINE_INPUT;
        facts.wraps = input->wrap();
        facts.text = FromToolkit(input->value());
        facts.textColor = ColourOf(input->textcolor());
        facts.backColor = ColourOf(input->color());
    } else if (auto* editor = dynamic_cast<WrappingEditBox*>(w)) {
        facts.multiline = true;
        facts.wraps = editor->Wraps();
        facts.verticalScrollBar = editor->ShowsScrollBar();
        facts.shownLines = editor->ShownLines();
        // Converting to CR LF line breaks makes the text compare the same as on Win32.
        facts.text = FromToolkit(LfToCrLf(editor->Value()));
        facts.textColor = ColourOf(editor->textcolor());
        facts.backColor = ColourOf(editor->color());
    } else if (auto* label = dynamic_cast<PlainLabel*>(w)) {
        facts.text = FromToolkit(label->Text());
    } else if (auto* button = dynamic_cast<Fl_Button*>(w)) {
        facts.text = FromToolkit(button->label() ? button->label() : "");
    }
    return facts;
}

Rgb FaceColour() { return ColourOf(FL_BACKGROUND_COLOR); }

int ShownProgress(Control bar) {
    auto* progress = dynamic_cast<Fl_Progress*>(Widget(bar));
    return progress ? static_cast<int>(progress->value()) : -1;
}

bool RunUiUntil(const std::function<bool()>& step, int timeoutMs) {
    UiStep run{&step};
    Fl::add_timeout(0.0, StepOnUi, &run);
    const std::uint32_t start = UptimeMs();
    // Unsigned subtraction keeps the elapsed time right across a counter wrap: start 0xFFFFFFF0
    // and now 0x10 give 32 ms.
    while (!run.done && UptimeMs() - start < static_cast<std::uint32_t>(timeoutMs)) {
        ProcessEvents();
        SleepMs(2);
    }
    // Removing the timeout here keeps a pending one from touching run after this frame ends.
    Fl::remove_timeout(StepOnUi, &run);
    return run.done;
}

WindowHandle FindBox(const Text& caption) {
    const std::string wanted = ToToolkit(caption);
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w != MainWindowHandle() && w->label() && wanted == w->label()) return w;
    return nullptr;
}

WindowHandle BoxOwner(WindowHandle box) {
    Window owner = None;
    if (!XGetTransientForHint(fl_display, fl_xid(static_cast<Fl_Window*>(box)), &owner))
        return nullptr;
    // Null where no transient-for hint is set; otherwise the FLTK window for that X window.
    return fl_find(owner);
}

int BoxButtonCount(WindowHandle box) {
    return static_cast<int>(Buttons(static_cast<Fl_Window*>(box)).size());
}

void PressBoxButton(WindowHandle box, int index) {
    auto buttons = Buttons(static_cast<Fl_Window*>(box));
    // Runs the button's callback as a click would; an index out of range does nothing.
    if (index >= 0 && index < static_cast<int>(buttons.size())) buttons[index]->do_callback();
}

Text CopyFromBox(WindowHandle box) {
    // The event globals are filled as a Ctrl+C key press would leave them, then the box handles
    // the event directly.
    Fl::e_keysym = 'c';
    Fl::e_state = FL_CTRL;
    static char control_c[] = "\x03";
    Fl::e_text = control_c;
    Fl::e_length = 1;
    static_cast<Fl_Window*>(box)->handle(FL_KEYBOARD);
    // Clearing the state keeps later events from seeing Ctrl still held.
    Fl::e_state = 0;
    return ReadClipboard();
}

void MakeRefusedRequest() {
    // The root is a window, not a pixmap: BadPixmap.
    XFreePixmap(fl_display, RootWindow(fl_display, fl_screen));
    // XSync waits for the server's reply, so the error has arrived before this returns.
    XSync(fl_display, False);
}

Text ReadClipboard() {
    // xclip asks this process for the selection, so the UI thread must keep
    // answering while it runs.
    auto result = std::make_shared<std::pair<std::string, std::atomic<bool>>>();
    StartThread([result] {
        if (FILE* pipe = popen("xclip -o -selection clipboard 2>/dev/null", "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                result->first.append(buffer, n);
            pclose(pipe);
        }
        result->second = true;
    });
    // The step runs on the UI thread and only polls the flag, while the loop keeps serving xclip's
    // selection request.
    RunUiUntil([&] { return result->second.load(); });
    // An unfinished read within the time limit yields empty text.
    return result->second ? FromToolkit(result->first) : Text();
}

}  // namespace lunvexa::probe
