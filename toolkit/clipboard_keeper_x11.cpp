// The keeper on the X display: owns CLIPBOARD with a window of its own and
// answers requests for the text as UTF-8, until another program takes the
// selection or a clipboard manager has saved the text (the freedesktop
// CLIPBOARD_MANAGER / SAVE_TARGETS convention).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <vector>

#include "foundation/unique_handle.h"
#include "toolkit/clipboard_keeper.h"

namespace lunvexa {
namespace {

// A requestor that has gone away meanwhile is no reason to stop serving.
int IgnoreRefusal(Display*, XErrorEvent*) { return 0; }

[[noreturn]] int EndWithoutDisplay(Display*) { _exit(1); }

class Keeper {
  public:
    Keeper(Display* display, const std::string& text)
        : display_(display),
          text_(text),
          clipboard_(Intern("CLIPBOARD")),
          manager_(Intern("CLIPBOARD_MANAGER")),
          saveTargets_(Intern("SAVE_TARGETS")),
          targets_(Intern("TARGETS")),
          timestamp_(Intern("TIMESTAMP")),
          utf8_(Intern("UTF8_STRING")),
          textTarget_(Intern("TEXT")),
          plainUtf8_(Intern("text/plain;charset=utf-8")),
          saved_(Intern("LUNVEXA_SAVED")) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window_ =
            XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                          InputOnly, CopyFromParent, CWEventMask, &attributes);
        // Named, so that a look at the display can tell whose window it is.
        XStoreName(display, window_, "Lunvexa clipboard");
        const long pid = getpid();
        XChangeProperty(display, window_, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const long longest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display)
                                                              : XMaxRequestSize(display);
        servable_ = text.size() + 1024 < static_cast<std::size_t>(longest) * 4;
    }

    // Takes the selection with a time the server gave, as owners must; not
    // for a text longer than one request can carry.
    bool Own() {
        if (!servable_) return false;
        XChangeProperty(display_, window_, saved_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display_, window_, PropertyChangeMask, &event);
        owned_ = event.xproperty.time;
        XSetSelectionOwner(display_, clipboard_, window_, owned_);
        return XGetSelectionOwner(display_, clipboard_) == window_;
    }

    void OfferToManager() {
        if (XGetSelectionOwner(display_, manager_) == None) return;
        const Atom wanted[] = {utf8_};
        XChangeProperty(display_, window_, saved_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wanted), 1);
        XConvertSelection(display_, manager_, saveTargets_, saved_, window_, owned_);
        XFlush(display_);
    }

    int Serve() {
        for (;;) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_)
                return 0;
            if (event.type == SelectionRequest) Answer(event.xselectionrequest);
            // The manager has the text: it serves it from now on.
            if (event.type == SelectionNotify && event.xselection.selection == manager_ &&
                event.xselection.property != None)
                return 0;
        }
    }

  private:
    Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

    bool IsText(Atom target) const {
        return target == utf8_ || target == textTarget_ || target == plainUtf8_;
    }

    void Answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Obsolete requestors name no property: the target's name serves.
        const Atom property = request.property != None ? request.property : request.target;
        if (request.selection == clipboard_) {
            if (request.target == targets_) {
                const Atom offered[] = {targets_, timestamp_, utf8_, textTarget_, plainUtf8_};
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 5);
                reply.property = property;
            } else if (request.target == timestamp_) {
                const long time = static_cast<long>(owned_);
                XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&time), 1);
                reply.property = property;
            } else if (IsText(request.target) && servable_) {
                XChangeProperty(display_, request.requestor, property, utf8_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()),
                                static_cast<int>(text_.size()));
                reply.property = property;
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    Display* display_;
    const std::string& text_;
    Atom clipboard_, manager_, saveTargets_, targets_, timestamp_, utf8_, textTarget_, plainUtf8_,
        saved_;
    Window window_ = None;
    Time owned_ = CurrentTime;
    bool servable_ = false;  // fits in one request
};

}  // namespace

int ServeClipboard(const std::string& utf8, void (*ready)()) {
    const UniquePointer<Display, XCloseDisplay> display(XOpenDisplay(nullptr));
    if (!display) return 1;
    XSetErrorHandler(IgnoreRefusal);
    XSetIOErrorHandler(EndWithoutDisplay);
    Keeper keeper(display.get(), utf8);
    if (!keeper.Own()) return 1;
    ready();
    keeper.OfferToManager();
    return keeper.Serve();
}

}  // namespace lunvexa
