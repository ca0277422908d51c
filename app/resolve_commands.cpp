#include "app/resolve_commands.h"

#include <cmath>

#include "app/controls.h"
#include "app/login_command.h"
#include "foundation/services.h"
#include "resolve/service_errors.h"
#include "resolve/share_parts.h"
#include "resolve/share_resolution.h"
#include "toolkit/services.h"

namespace lunvexa {
namespace {

// A login demand says where the window signs in.
Text WindowFailureText(const ShareResolution& resolution) {
    Text text = FailureText(resolution);
    if (resolution.serviceError && IsLoginDemand(*resolution.serviceError))
        text += kWindowSignInHint;
    return text;
}

}  // namespace

void ResolveCommand() {
    // The address is read at the press: a run on a worker could otherwise
    // read what the user typed after it, for the next press.
    Text link = ControlText(Control::ShareAddressBox);
    // The window's thread never waits on the network: each press runs its
    // own resolution on a worker, whose control writes the UI thread makes.
    // A press during a run starts another; the box shows the last to end.
    if (!StartThread([link] { ResolveRun(link); }))
        SetControlText(Control::RealAddressBox, "解析失败");
}

void ResolveRun(const Text& link) {
    SetControlText(Control::RealAddressBox, "解析中，请稍后...");
    const ShareResolution resolution = ResolveShare(link);
    const bool tooMany = resolution.step == ResolveStep::TooLarge;
    const bool cutShort = tooMany || resolution.step == ResolveStep::TooDeep;
    Text shown = resolution.Succeeded() || cutShort ? ResultLines(resolution) : Text{};
    // A walk cut short by too many files shows what it found and says so.
    if (tooMany && !shown.empty()) shown += ConcatText("\r\n", WindowFailureText(resolution));
    const bool failed = shown.empty();
    SetControlText(Control::RealAddressBox, failed ? Text{} : shown);
    if (ControlText(Control::RealAddressBox).empty())
        SetControlText(Control::RealAddressBox,
                       failed ? WindowFailureText(resolution) : Text("解析失败"));
    else
        StartThread(ResolveDoneFlash);
}

void ResolveDoneFlash() {
    SetButtonCaption(Control::ResolveButton, "解析完成");
    SleepMs(3000);
    SetButtonCaption(Control::ResolveButton, "解析地址");
}

int VersionCodeOf(int major, int minor) {
    const double v = major + minor / 10.0;
    const double known[] = {5.0, 5.1, 5.2, 6.0, 6.1, 6.2};
    for (int i = 0; i < 6; ++i)
        if (std::fabs(v - known[i]) <= 1e-7) return i + 1;
    return -1;
}

void CopyCommand() { SetClipboardText(ControlText(Control::RealAddressBox)); }

}  // namespace lunvexa
