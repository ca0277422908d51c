// Where --sign-in keeps the login cookie between runs: on Linux a file of
// the user's alone under $XDG_STATE_HOME/lunvexa (or ~/.local/state/lunvexa),
// on Windows a file in the user's local application data that the system's
// data protection (DPAPI) seals to the user's account.
#pragma once

#include <optional>

#include "foundation/text.h"
#include "foundation/wiped_text.h"

namespace lunvexa {

struct StoredLogin {
    std::optional<WipedText> cookie;  // nothing when none is stored or it cannot be read
    Text refusal;                     // why it cannot be read; empty when read or absent
};

// Each refusal names the step and the store's place.
Text StoreLogin(const Text& cookie);
StoredLogin ReadStoredLogin();
// Removing a store that is not there is no failure; removed says whether one was.
Text ForgetLogin(bool& removed);
// The store's place, for messages.
Text LoginStorePlace();

}  // namespace lunvexa
