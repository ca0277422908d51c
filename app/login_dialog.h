// The small dialog where the user pastes the service's login cookie: a box
// that hides what it holds, and 保存, 退出登录 and 取消.
#pragma once

#include "foundation/services.h"
#include "foundation/text.h"
#include "foundation/wiped_text.h"

namespace lunvexa {

inline constexpr char kSignInMenuItem[] = "登录网盘账号...";
inline constexpr char kLoginDialogTitle[] = "登录网盘账号";
inline constexpr char kLoginDialogPrompt[] = "粘贴网盘的登录 Cookie（BDUSS=...; STOKEN=...）：";
inline constexpr char kSaveLoginCaption[] = "保存";
inline constexpr char kSignOutCaption[] = "退出登录";
inline constexpr char kCancelLoginCaption[] = "取消";

enum class LoginDialogAnswer { Save, SignOut, Cancel };

struct LoginDialogResult {
    LoginDialogAnswer answer = LoginDialogAnswer::Cancel;
    WipedText pasted;  // what the box held, with Save only; the box itself is blanked
};

// Modal over the owner, which takes no input until it closes. UI thread.
LoginDialogResult AskLoginCookie(WindowHandle owner);

}  // namespace lunvexa
