#include "AiKeyStore.h"
#include "AiKeyStoreInternal.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <wincred.h>
 #pragma comment (lib, "advapi32.lib")
#endif

std::wstring credentialTargetFor (const juce::String& providerName)
{
    const auto target = "Quorvel/" + providerName;
    return std::wstring (target.toWideCharPointer());
}

#if JUCE_WINDOWS
//==============================================================================
// One generic credential per provider in the Credential Manager, the key as its blob.

bool storeApiKey (const juce::String& providerName, const juce::String& key)
{
    if (key.isEmpty())
        return deleteApiKey (providerName);

    auto target = credentialTargetFor (providerName);
    std::wstring userName (L"Quorvel MIDI");
    juce::MemoryBlock blob (key.toRawUTF8(), key.getNumBytesAsUTF8());

    CREDENTIALW credential {};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = nullptr;
    credential.LastWritten = {};
    credential.CredentialBlobSize = (DWORD) blob.getSize();
    credential.CredentialBlob = static_cast<LPBYTE> (blob.getData());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = userName.data();

    return CredWriteW (&credential, 0) == TRUE;
}

bool deleteApiKey (const juce::String& providerName)
{
    const auto target = credentialTargetFor (providerName);

    if (CredDeleteW (target.c_str(), CRED_TYPE_GENERIC, 0) == TRUE)
        return true;

    // A key that was never stored counts as deleted.
    return GetLastError() == ERROR_NOT_FOUND;
}

juce::String loadApiKey (const juce::String& providerName)
{
    const auto target = credentialTargetFor (providerName);
    PCREDENTIALW credential = nullptr;

    if (CredReadW (target.c_str(), CRED_TYPE_GENERIC, 0, &credential) != TRUE)
        return {};

    juce::String key;

    if (credential->CredentialBlob != nullptr && credential->CredentialBlobSize != 0)
        key = juce::String::fromUTF8 (reinterpret_cast<const char*> (credential->CredentialBlob),
                                      (int) credential->CredentialBlobSize);

    CredFree (credential);
    return key;
}

#elif JUCE_LINUX
//==============================================================================
// One item per provider in the Secret Service's default (persistent) collection, found
// by its provider attribute, labelled with the target name, the key as its UTF-8 secret.
// Without a reachable Secret Service every call fails: there is no fallback store.

const SecretSchema& AiKeyStoreInternal::apiKeySchema()
{
    static const SecretSchema schema {
        "com.quorvel.midi.ApiKey", SECRET_SCHEMA_NONE,
        { { "provider", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return schema;
}

namespace
{
    using AiKeyStoreInternal::apiKeySchema;
}

bool storeApiKey (const juce::String& providerName, const juce::String& key)
{
    if (key.isEmpty())
        return deleteApiKey (providerName);

    const auto label = juce::String (credentialTargetFor (providerName).c_str());
    GError* error = nullptr;

    // An item with the same attributes is replaced, not added beside the old one.
    const auto stored = secret_password_store_sync (&apiKeySchema(), SECRET_COLLECTION_DEFAULT,
                                                    label.toRawUTF8(), key.toRawUTF8(), nullptr, &error,
                                                    "provider", providerName.toRawUTF8(), nullptr);
    const auto failed = stored != TRUE || error != nullptr;
    g_clear_error (&error);
    return ! failed;
}

bool deleteApiKey (const juce::String& providerName)
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error);

    if (service == nullptr)
    {
        g_clear_error (&error);
        return false;
    }

    // Locked items are unlocked first, as a lookup does (the keyring may ask for its
    // password). An item that stays locked cannot be deleted: the key is then still
    // stored, and the removal has failed. No item at all counts as deleted.
    auto* attributes = secret_attributes_build (&apiKeySchema(), "provider", providerName.toRawUTF8(), nullptr);
    auto* items = secret_service_search_sync (service, &apiKeySchema(), attributes,
                                              static_cast<SecretSearchFlags> (SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    auto removed = error == nullptr;
    g_clear_error (&error);

    for (auto* i = items; i != nullptr; i = i->next)
    {
        auto* item = SECRET_ITEM (i->data);

        if (secret_item_get_locked (item) || ! secret_item_delete_sync (item, nullptr, &error))
            removed = false;

        g_clear_error (&error);
    }

    g_list_free_full (items, g_object_unref);
    g_hash_table_unref (attributes);
    g_object_unref (service);
    return removed;
}

juce::String loadApiKey (const juce::String& providerName)
{
    GError* error = nullptr;
    auto* secret = secret_password_lookup_binary_sync (&apiKeySchema(), nullptr, &error,
                                                       "provider", providerName.toRawUTF8(), nullptr);
    g_clear_error (&error);

    if (secret == nullptr)
        return {};

    gsize size = 0;
    const auto* bytes = secret_value_get (secret, &size);
    juce::String key;

    if (bytes != nullptr && size != 0)
        key = juce::String::fromUTF8 (bytes, (int) size);

    secret_value_unref (secret);
    return key;
}

#else
//==============================================================================
// No keychain on this platform: nothing is stored, and nothing is found.

bool storeApiKey (const juce::String& providerName, const juce::String& key)
{
    return key.isEmpty() && deleteApiKey (providerName);
}

bool deleteApiKey (const juce::String&)          { return true; }
juce::String loadApiKey (const juce::String&)    { return {}; }
#endif
