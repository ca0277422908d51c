// The login kept in a file of the user's alone: $XDG_STATE_HOME/lunvexa/login
// (or ~/.local/state/lunvexa/login), 0600 in a 0700 folder, written whole or
// not at all. Where a session offers no Secret Service, this is the store.
#pragma once

#include "command_line/login_store.h"
#include "foundation/text.h"

namespace lunvexa {

Text StoreLoginFile(const Text& cookie);
StoredLogin ReadLoginFile();
Text ForgetLoginFile(bool& removed);
// Empty when neither XDG_STATE_HOME nor HOME names a folder.
Text LoginFilePlace();

}  // namespace lunvexa
