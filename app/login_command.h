// The window's signed-in resolution: the stored login at the start, and
// signing in and out through the login dialog.
#pragma once

namespace lunvexa {

// What the service adds to a failure for want of a login: how to sign in here.
inline constexpr char kWindowSignInHint[] = "（右键点击窗口，选择“登录网盘账号...”）";

// A stored login that cannot be read is left unused; the record says why.
void UseStoredLogin();

// The dialog, and what its answer does to the stored and used login.
void SignInCommand();

}  // namespace lunvexa
