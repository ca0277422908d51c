// The session's Secret Service (the desktop's keyring), reached over the
// session bus: one item holds the login cookie. Every wait is bounded: the
// service must answer a ping within kSecretServiceWait to count as there,
// and each call on the item ends after kSecretServiceUnlockWait, long
// enough for the user to unlock a locked keyring at the prompt it shows.
#pragma once

#include <chrono>
#include <optional>

#include "foundation/text.h"
#include "foundation/wiped_text.h"

namespace lunvexa {

inline constexpr std::chrono::seconds kSecretServiceWait{5};
inline constexpr std::chrono::seconds kSecretServiceUnlockWait{60};

// True when the session names a bus (DBUS_SESSION_BUS_ADDRESS) on which a
// Secret Service runs, or is started, and answers within kSecretServiceWait.
// Without that address nothing is started to find one.
bool SecretServiceOffered();

struct KeyringRead {
    std::optional<WipedText> secret;  // nothing when no item holds one
    Text failure;                     // the step that failed and why; empty when it answered
};

Text KeepInKeyring(const Text& secret);
KeyringRead ReadFromKeyring();
// removed says whether an item was there.
Text RemoveFromKeyring(bool& removed);

// How messages name the place.
inline constexpr char kKeyringPlace[] = "the desktop's Secret Service (keyring)";

}  // namespace lunvexa
