#pragma once

#include <juce_core/juce_core.h>

#define SECRET_API_SUBJECT_TO_CHANGE  // secret_service_encode_dbus_secret
#include <libsecret/secret.h>

// Locks and unlocks the default collection of the throw-away keyring that
// tests/ai/with-keyring.sh starts, as a screen lock and a later login leave a real one.

// Runs change (service, collection, &error) on the default collection, and gives its answer;
// false when the Secret Service or the collection cannot be reached.
template <typename Change>
bool changeDefaultCollection (SecretServiceFlags flags, Change&& change)
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (flags, nullptr, &error);
    auto* collection = service != nullptr ? secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT,
                                                                             SECRET_COLLECTION_NONE, nullptr, &error)
                                          : nullptr;
    bool changed = false;

    if (collection != nullptr)
    {
        changed = change (service, collection, &error);
        g_object_unref (collection);
    }

    g_clear_error (&error);
    g_clear_object (&service);
    return changed;
}

// True when the default collection is locked afterwards.
inline bool lockDefaultCollection()
{
    return changeDefaultCollection (SECRET_SERVICE_NONE, [] (SecretService* service, SecretCollection* collection, GError** error)
    {
        GList list { collection, nullptr, nullptr };
        secret_service_lock_sync (service, &list, nullptr, nullptr, error);
        return secret_collection_get_locked (collection) != FALSE;
    });
}

// Unlocks it with the keyring's password (QUORVEL_TEST_KEYRING_PASSWORD) through GNOME
// Keyring's own call for that: no one could answer an unlock prompt in the private session.
inline bool unlockDefaultCollection()
{
    return changeDefaultCollection (SECRET_SERVICE_OPEN_SESSION, [] (SecretService* service, SecretCollection* collection, GError** error)
    {
        const auto password = juce::SystemStats::getEnvironmentVariable ("QUORVEL_TEST_KEYRING_PASSWORD", {});
        auto* value = secret_value_new (password.toRawUTF8(), -1, "text/plain");
        auto* reply = g_dbus_connection_call_sync (g_dbus_proxy_get_connection (G_DBUS_PROXY (service)),
                                                   "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                   "UnlockWithMasterPassword",
                                                   g_variant_new ("(o@(oayays))", g_dbus_proxy_get_object_path (G_DBUS_PROXY (collection)),
                                                                  secret_service_encode_dbus_secret (service, value)),
                                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
        const auto unlocked = reply != nullptr;

        if (reply != nullptr)
            g_variant_unref (reply);

        secret_collection_refresh (collection);
        secret_value_unref (value);
        return unlocked;
    });
}
