#include "command_line/login_file_store.h"
#include "command_line/login_store.h"
#include "command_line/secret_service.h"
#include "resolve/login_cookie.h"

// The login lives in one place: the Secret Service where the session offers
// one, else the user's own file. A login found in the file while a Secret
// Service answers moves there, and the file copy goes.
namespace lunvexa {

Text LoginStorePlace() { return SecretServiceOffered() ? kKeyringPlace : LoginFilePlace(); }

Text StoreLogin(const Text& cookie) {
    if (!SecretServiceOffered()) return StoreLoginFile(cookie);
    if (Text fault = KeepInKeyring(cookie); !fault.empty()) return fault;
    bool removed = false;
    if (Text fault = ForgetLoginFile(removed); !fault.empty())
        return ConcatText("the login is kept in the Secret Service, but its old file stays: ",
                          fault);
    return {};
}

StoredLogin ReadStoredLogin() {
    if (!SecretServiceOffered()) return ReadLoginFile();
    KeyringRead kept = ReadFromKeyring();
    if (!kept.failure.empty()) return {std::nullopt, std::move(kept.failure)};
    bool removed = false;
    if (kept.secret) {
        ForgetLoginFile(removed);
        return {std::move(kept.secret), {}};
    }
    StoredLogin file = ReadLoginFile();
    // Only a sound login moves; any other text stays where sign-out finds it.
    if (file.cookie)
        if (ParsedLoginCookie parsed = ParseLoginCookie(file.cookie->get());
            parsed.cookie && KeepInKeyring(WipedText(std::move(*parsed.cookie)).get()).empty())
            ForgetLoginFile(removed);
    return file;
}

// Both places are cleared, whatever became of the first.
Text ForgetLogin(bool& removed) {
    bool fromKeyring = false;
    bool fromFile = false;
    const Text keyringFault = SecretServiceOffered() ? RemoveFromKeyring(fromKeyring) : Text{};
    const Text fileFault = ForgetLoginFile(fromFile);
    removed = fromKeyring || fromFile;
    return keyringFault.empty() ? fileFault : keyringFault;
}

}  // namespace lunvexa
