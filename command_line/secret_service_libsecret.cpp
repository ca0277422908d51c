/*
 * Keeps one login-cookie item in the desktop keyring through libsecret and GDBus, matched by two
 * fixed attributes. Each public function builds a Deadline whose watcher thread cancels a shared
 * GCancellable when the wait runs out, so a blocking call returns instead of hanging. Why then
 * reports the timeout in place of the error text. SecretServiceOffered only checks that a session
 * bus is named and the service answers a ping.
 */
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "command_line/secret_service.h"
#include "foundation/unique_handle.h"

namespace lunvexa {
namespace {

constexpr char kServiceName[] = "org.freedesktop.secrets";

// The item is found by these attributes alone, whichever client wrote it;
// they name no secret.
const SecretSchema kLoginSchema = {"org.lunvexa.Login",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
// These two values go with every store, lookup and clear, so all three reach the same item.
constexpr char kApplication[] = "lunvexa";
constexpr char kKind[] = "login cookie";

using UniqueError = UniquePointer<GError, g_error_free>;
// g_object_unref wrapped as a plain function taking void*, so it can be the UniquePointer deleter
// for both the connection and the cancellable.
void UnrefObject(void* object) { g_object_unref(object); }
using UniqueConnection = UniquePointer<GDBusConnection, UnrefObject>;
using UniqueVariant = UniquePointer<GVariant, g_variant_unref>;
// The secret's memory is wiped before it is freed.
using UniqueSecret = UniquePointer<gchar, secret_password_free>;

// A cancellable that cancels itself once the wait is over, so that no call
// of the bus waits longer than it.
class Deadline {
  public:
    // Members are built in declaration order and watch_ is last, so the thread starts only once
    // mutex_, ended_ and done_ exist. It waits up to wait_ for done_, and a timeout cancels the
    // cancellable.
    explicit Deadline(std::chrono::seconds wait)
        : wait_(wait), cancellable_(g_cancellable_new()), watch_([this] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, wait_, [this] { return done_; }))
                  g_cancellable_cancel(cancellable_.get());
          }) {}
    // Setting done_ under the lock before notifying wakes the watcher without cancelling. The join
    // ends the thread before cancellable_ is released, because members are destroyed after this
    // body.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watch_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* get() const { return cancellable_.get(); }
    std::chrono::seconds wait() const { return wait_; }

  private:
    std::chrono::seconds wait_;
    UniquePointer<GCancellable, UnrefObject> cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

// A cancelled deadline wins over any error, so a call cut off at 60 s reads "…: no answer within
// 60 s".
Text Why(const char* step, const UniqueError& error, const Deadline& deadline) {
    if (g_cancellable_is_cancelled(deadline.get()))
        return ConcatText(step, ": no answer within ", std::to_string(deadline.wait().count()),
                          " s");
    return ConcatText(step, ": ", error ? error.get()->message : "no reason given");
}

}  // namespace

bool SecretServiceOffered() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty address returns false before g_bus_get_sync could try to find or start a
    // bus.
    if (address == nullptr || address[0] == '\0') return false;
    Deadline deadline(kSecretServiceWait);
    UniqueError error;
    const UniqueConnection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), error.put()));
    if (!bus) return false;
    // The service itself must answer (the bus starts it where it can be
    // started): a name held by a program that answers nothing is no store.
    const UniqueVariant reply(g_dbus_connection_call_sync(
        bus.get(), kServiceName, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(std::chrono::milliseconds(kSecretServiceWait).count()), deadline.get(),
        error.put()));
    return static_cast<bool>(reply);
}

Text KeepInKeyring(const Text& secret) {
    Deadline deadline(kSecretServiceUnlockWait);
    UniqueError error;
    if (!secret_password_store_sync(&kLoginSchema, SECRET_COLLECTION_DEFAULT, "Lunvexa login",
                                    secret.c_str(), deadline.get(), error.put(), "application",
                                    kApplication, "kind", kKind, nullptr))
        return Why("cannot keep the login in the Secret Service", error, deadline);
    return {};
}

KeyringRead ReadFromKeyring() {
    Deadline deadline(kSecretServiceUnlockWait);
    UniqueError error;
    const UniqueSecret secret(secret_password_lookup_sync(&kLoginSchema, deadline.get(),
                                                          error.put(), "application", kApplication,
                                                          "kind", kKind, nullptr));
    // Checking the cancellable too means a cut-off lookup is reported as a failure even when no
    // error is set, never as an empty keyring.
    if (error || g_cancellable_is_cancelled(deadline.get()))
        return {std::nullopt,
                Why("cannot read the login from the Secret Service", error, deadline)};
    // No error and no secret means no matching item, and yields an empty secret with an empty
    // failure.
    if (!secret) return {};
    return {WipedText(Text(secret.get())), {}};
}

Text RemoveFromKeyring(bool& removed) {
    Deadline deadline(kSecretServiceUnlockWait);
    UniqueError error;
    removed = secret_password_clear_sync(&kLoginSchema, deadline.get(), error.put(), "application",
                                         kApplication, "kind", kKind, nullptr) != FALSE;
    if (error) return Why("cannot remove the login from the Secret Service", error, deadline);
    return {};
}

}  // namespace lunvexa
