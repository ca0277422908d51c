// The login dialog on FLTK: a secret input shows a dot for each character.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>

#include <string>

#include "app/login_dialog.h"
#include "resolve/login_cookie.h"
#include "toolkit/toolkit_text.h"

namespace lunvexa {
namespace {

constexpr int kDialogWidth = 380;
constexpr int kDialogHeight = 112;

struct DialogState {
    Fl_Window* dialog = nullptr;
    Fl_Widget* save = nullptr;
    Fl_Widget* signOut = nullptr;
    LoginDialogAnswer answer = LoginDialogAnswer::Cancel;
};

void Answered(Fl_Widget* button, void* data) {
    auto* state = static_cast<DialogState*>(data);
    state->answer = button == state->save      ? LoginDialogAnswer::Save
                    : button == state->signOut ? LoginDialogAnswer::SignOut
                                               : LoginDialogAnswer::Cancel;
    state->dialog->hide();
}

Fl_Button* MakeButton(Fl_Button* button, const char* caption, DialogState& state) {
    button->copy_label(ToToolkit(caption).c_str());
    button->callback(Answered, &state);
    return button;
}

// Blanks the box's own buffer and, by a second blanking, the copy an edit
// leaves for undo, before the box goes.
void BlankSecretBox(Fl_Input& box) {
    for (const char blank : {' ', '*'}) {
        const std::string blanks(static_cast<std::size_t>(box.size()), blank);
        box.replace(0, box.size(), blanks.c_str(), static_cast<int>(blanks.size()));
    }
    box.value("");
}

}  // namespace

LoginDialogResult AskLoginCookie(WindowHandle owner) {
    DialogState state;
    Fl_Double_Window dialog(kDialogWidth, kDialogHeight);
    state.dialog = &dialog;
    dialog.copy_label(ToToolkit(kLoginDialogTitle).c_str());
    dialog.begin();
    auto* prompt = new Fl_Box(12, 8, kDialogWidth - 24, 24);
    prompt->copy_label(ToToolkit(kLoginDialogPrompt).c_str());
    prompt->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* cookieBox = new Fl_Secret_Input(12, 36, kDialogWidth - 24, 24);
    // One byte more than a cookie may hold, so that a longer paste is refused, not cut.
    cookieBox->maximum_size(static_cast<int>(kMostLoginCookieText) + 1);
    cookieBox->tab_nav(1);
    state.save = MakeButton(new Fl_Return_Button(104, 74, 80, 28), kSaveLoginCaption, state);
    state.signOut = MakeButton(new Fl_Button(192, 74, 88, 28), kSignOutCaption, state);
    MakeButton(new Fl_Button(288, 74, 80, 28), kCancelLoginCaption, state);
    dialog.end();
    dialog.callback(Answered, &state);  // the close button and Escape
    dialog.set_modal();
    if (const auto* ownerWindow = static_cast<const Fl_Window*>(owner))
        dialog.position(ownerWindow->x() + (ownerWindow->w() - kDialogWidth) / 2,
                        ownerWindow->y() + (ownerWindow->h() - kDialogHeight) / 2);
    dialog.show();
    cookieBox->take_focus();
    while (dialog.shown()) Fl::wait();

    LoginDialogResult result{state.answer, {}};
    if (result.answer == LoginDialogAnswer::Save)
        result.pasted =
            WipedText(FromToolkit(ToolkitStringView(cookieBox->value(), cookieBox->size())));
    BlankSecretBox(*cookieBox);
    return result;
}

}  // namespace lunvexa
