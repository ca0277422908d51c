/*
 * Turns the login dialog's answer into a change of the stored and used login cookie, and reports
 * each outcome in a message box over the main window. A pasted cookie is parsed, then stored, and
 * only then put to use, so a refusal at either step leaves the earlier login as it was. Signing
 * out stops using any cookie even when the stored one cannot be removed.
 */
#include "app/login_command.h"

#include "app/login_dialog.h"
#include "app/main_window.h"
#include "command_line/login_choice.h"
#include "command_line/login_store.h"
#include "foundation/diagnostic_log.h"
#include "foundation/services.h"
#include "resolve/login_cookie.h"

namespace lunvexa {
namespace {

void Tell(const Text& text, int style) {
    ShowMessageBox(text, style, Text("提示"), MainWindowHandle());
}

void SaveLogin(const WipedText& pasted) {
    ParsedLoginCookie parsed = ParseLoginCookie(pasted.get());
    if (!parsed.cookie) {
        Tell(ConcatText("登录 Cookie 无效，原来的登录不变：", parsed.refusal), kErrorBox);
        return;
    }
    // The parsed cookie moves into WipedText for the rest of the save.
    const WipedText cookie(std::move(*parsed.cookie));
    const Text refusal = StoreLogin(cookie.get());
    if (!refusal.empty()) {
        Tell(ConcatText("登录没有保存，原来的登录不变：", refusal), kErrorBox);
        return;
    }
    // Put to use only once storing has succeeded.
    UseLoginCookie(cookie.get());
    // The wording depends on LoginCookieReachesService: a cookie that goes only over https gets
    // the longer notice.
    Tell(LoginCookieReachesService() ? Text("已登录")
                                     : Text("已登录，但登录 Cookie 只经 https 发往网盘"),
         kInformationBox);
}

void SignOut() {
    bool removed = false;
    const Text refusal = ForgetLogin(removed);
    // Use stops before the refusal is checked, so a failed removal still signs this run out.
    UseLoginCookie({});
    if (!refusal.empty())
        Tell(ConcatText("已停止使用登录，但保存的登录没有删除：", refusal), kErrorBox);
    else
        Tell("已退出登录", kInformationBox);
}

}  // namespace

void UseStoredLogin() {
    const LoginChoice choice = ChooseLoginCookie({}, nullptr);
    if (!choice.refusal.empty()) AppendLogLine({"login", "not used", choice.refusal});
    // Any refusal means an empty cookie, so a stored login that was refused is not used.
    UseLoginCookie(choice.refusal.empty() ? choice.cookie : Text{});
}

void SignInCommand() {
    const LoginDialogResult result = AskLoginCookie(MainWindowHandle());
    if (result.answer == LoginDialogAnswer::Save)
        SaveLogin(result.pasted);
    else if (result.answer == LoginDialogAnswer::SignOut)
        SignOut();
}

}  // namespace lunvexa
