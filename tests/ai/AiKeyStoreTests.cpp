// The key store against a real GNOME Keyring in a private D-Bus session (KeyStore.*), and
// on machines without any Secret Service (NoSecretService.*, run by their own ctest
// entries without a keyring).

#include "AiKeyStore.h"
#include "AiNatives.h"
#include "JuceTestPrinters.h"
#include "KeyringLock.h"  // before libsecret is first included: it asks for its unstable API
#include "AiKeyStoreInternal.h"
#include "PrivateKeyring.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The key store's own schema: the tests look at the items it leaves.
    const SecretSchema& schema() { return AiKeyStoreInternal::apiKeySchema(); }

    struct StoredItem
    {
        juce::String label, collectionPath, collectionLabel;
    };

    // Every item of the provider in the default collection.
    std::vector<StoredItem> itemsInDefaultCollection (const juce::String& provider)
    {
        std::vector<StoredItem> result;
        GError* error = nullptr;
        auto* service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error);
        if (service == nullptr)
            return result;

        if (auto* collection = secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error))
        {
            const auto collectionPath = juce::String (g_dbus_proxy_get_object_path (G_DBUS_PROXY (collection)));
            auto* collectionLabel = secret_collection_get_label (collection);
            auto* items = secret_collection_get_items (collection);

            for (auto* i = items; i != nullptr; i = i->next)
            {
                auto* item = SECRET_ITEM (i->data);
                auto* attributes = secret_item_get_attributes (item);
                const auto* p = static_cast<const char*> (g_hash_table_lookup (attributes, "provider"));
                const auto* schemaName = static_cast<const char*> (g_hash_table_lookup (attributes, "xdg:schema"));

                if (p != nullptr && provider == p && schemaName != nullptr && juce::String (schemaName) == schema().name)
                {
                    auto* label = secret_item_get_label (item);
                    result.push_back ({ juce::String::fromUTF8 (label), collectionPath, juce::String::fromUTF8 (collectionLabel) });
                    g_free (label);
                }

                g_hash_table_unref (attributes);
            }

            g_list_free_full (items, g_object_unref);
            g_free (collectionLabel);
            g_object_unref (collection);
        }

        g_clear_error (&error);
        g_object_unref (service);
        return result;
    }

    // The files under the test's HOME, where the keyring keeps its own files.
    juce::Array<juce::File> filesUnderHome()
    {
        const juce::File home (juce::SystemStats::getEnvironmentVariable ("QUORVEL_TEST_HOME", {}));
        EXPECT_TRUE (home.isDirectory()) << "run through with-keyring.sh or without-secret-service.sh";
        return home.findChildFiles (juce::File::findFiles, true, "*");
    }

    // True when some file under the test's HOME holds the text in the clear.
    bool homeHoldsInClear (const juce::String& secret)
    {
        for (auto& file : filesUnderHome())
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            if (data.toString().contains (secret))
                return true;
        }
        return false;
    }

    bool setApiKey (juce::Array<juce::var> args)
    {
        int calls = 0;
        bool answer = false;
        setApiKeyNative (args, [&] (juce::var v) { ++calls; answer = v; });
        EXPECT_EQ (calls, 1);
        return answer;
    }

    bool hasApiKey (juce::Array<juce::var> args)
    {
        int calls = 0;
        bool answer = true;
        hasApiKeyNative (args, [&] (juce::var v) { ++calls; answer = v; });
        EXPECT_EQ (calls, 1);
        return answer;
    }

    class KeyStore : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QUORVEL_REQUIRE_PRIVATE_KEYRING();
            ASSERT_TRUE (deleteApiKey ("anthropic"));
            ASSERT_TRUE (deleteApiKey ("openai"));
        }
    };
}

// Stored keys are found again by the schema's name and its one attribute: renaming either would
// orphan every key that users have stored.
TEST (KeyStoreFormat, ItemsCarryTheSchemaThatStoredKeysAreFoundBy)
{
    const auto& s = AiKeyStoreInternal::apiKeySchema();
    EXPECT_STREQ (s.name, "com.quorvel.midi.ApiKey");
    EXPECT_EQ (s.flags, SECRET_SCHEMA_NONE);

    struct Attribute { const char* name; SecretSchemaAttributeType type; };
    const std::vector<Attribute> expected { { "provider", SECRET_SCHEMA_ATTRIBUTE_STRING } };
    size_t count = 0;

    for (; count < G_N_ELEMENTS (s.attributes) && s.attributes[count].name != nullptr; ++count)
    {
        ASSERT_LT (count, expected.size()) << s.attributes[count].name;
        EXPECT_STREQ (s.attributes[count].name, expected[count].name);
        EXPECT_EQ (s.attributes[count].type, expected[count].type);
    }

    EXPECT_EQ (count, expected.size());
}

TEST_F (KeyStore, AStoredKeyLoadsBackUnchanged)
{
    const juce::String keys[] = {
        "sk-ant-api03-AbC_dEf-123",
        juce::String (juce::CharPointer_UTF8 ("cl\xc3\xa9-\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87-\xe2\x99\xab-\xf0\x9f\x8e\xb9")),
        juce::String::repeatedString ("x7", 4096),
        "a",
    };

    for (auto& key : keys)
    {
        SCOPED_TRACE (key.substring (0, 40).toStdString());
        ASSERT_TRUE (storeApiKey ("anthropic", key));
        EXPECT_EQ (loadApiKey ("anthropic"), key);
    }
}

TEST_F (KeyStore, ASecondKeyReplacesTheFirstAndLeavesTheOtherProvider)
{
    ASSERT_TRUE (storeApiKey ("openai", "sk-openai-1"));
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-1"));
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-2"));

    EXPECT_EQ (loadApiKey ("anthropic"), "sk-ant-2");
    EXPECT_EQ (loadApiKey ("openai"), "sk-openai-1");
    EXPECT_EQ (itemsInDefaultCollection ("anthropic").size(), 1u);
    EXPECT_EQ (itemsInDefaultCollection ("openai").size(), 1u);
}

TEST_F (KeyStore, TheEmptyKeyDeletesAndDeletingAgainStillSucceeds)
{
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-1"));
    ASSERT_TRUE (storeApiKey ("openai", "sk-openai-1"));

    EXPECT_TRUE (storeApiKey ("anthropic", {}));
    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
    EXPECT_TRUE (itemsInDefaultCollection ("anthropic").empty());
    EXPECT_TRUE (deleteApiKey ("anthropic"));
    EXPECT_TRUE (storeApiKey ("anthropic", {}));
    EXPECT_TRUE (deleteApiKey ("never-stored"));
    EXPECT_TRUE (loadApiKey ("never-stored").isEmpty());
    EXPECT_EQ (loadApiKey ("openai"), "sk-openai-1");
}

TEST_F (KeyStore, AnItemWithAnEmptySecretLoadsAsNoKey)
{
    GError* error = nullptr;
    ASSERT_TRUE (secret_password_store_sync (&schema(), SECRET_COLLECTION_DEFAULT, "Quorvel/anthropic", "",
                                             nullptr, &error, "provider", "anthropic", nullptr));
    ASSERT_EQ (itemsInDefaultCollection ("anthropic").size(), 1u);

    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
    EXPECT_FALSE (hasApiKey ({ "anthropic" }));
}

TEST_F (KeyStore, TheItemIsLabelledWithTheTargetNameInThePersistentDefaultCollection)
{
    EXPECT_EQ (credentialTargetFor ("anthropic"), std::wstring (L"Quorvel/anthropic"));
    EXPECT_EQ (credentialTargetFor ("openai"), std::wstring (L"Quorvel/openai"));
    EXPECT_EQ (credentialTargetFor (" Open AI"), std::wstring (L"Quorvel/ Open AI"));

    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-1"));
    const auto items = itemsInDefaultCollection ("anthropic");
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].label, "Quorvel/anthropic");
    // The login keyring lives on disk; the "session" collection would be lost at log-out.
    EXPECT_EQ (items[0].collectionPath, "/org/freedesktop/secrets/collection/login");
}

TEST_F (KeyStore, ProviderNamesAreTakenExactly)
{
    ASSERT_TRUE (storeApiKey ("anthropic", "lower"));
    ASSERT_TRUE (storeApiKey ("Anthropic", "capital"));

    EXPECT_EQ (loadApiKey ("anthropic"), "lower");
    EXPECT_EQ (loadApiKey ("Anthropic"), "capital");
    EXPECT_TRUE (deleteApiKey ("Anthropic"));
    EXPECT_EQ (loadApiKey ("anthropic"), "lower");
}

TEST_F (KeyStore, LoadsFromOtherThreadsSeeTheOldOrTheNewKey)
{
    ASSERT_TRUE (storeApiKey ("openai", "sk-old"));
    std::atomic<int> bad { 0 };
    std::vector<std::thread> readers;

    for (int t = 0; t < 4; ++t)
        readers.emplace_back ([&] {
            for (int i = 0; i < 25; ++i)
            {
                const auto key = loadApiKey ("openai");
                if (key != "sk-old" && key != "sk-new")
                    ++bad;
            }
        });

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (storeApiKey ("openai", i % 2 == 0 ? "sk-new" : "sk-old"));

    for (auto& r : readers)
        r.join();

    EXPECT_EQ (bad.load(), 0);
}

TEST_F (KeyStore, TheKeyNativesTrimRefuseOtherNamesAndNeverHandTheKeyBack)
{
    EXPECT_TRUE (setApiKey ({ "anthropic", "  sk-ant-padded \t\r\n" }));
    EXPECT_EQ (loadApiKey ("anthropic"), "sk-ant-padded");
    EXPECT_TRUE (hasApiKey ({ "anthropic" }));
    EXPECT_FALSE (hasApiKey ({ "openai" }));

    EXPECT_FALSE (setApiKey ({ "Anthropic", "sk-capital" }));
    EXPECT_FALSE (setApiKey ({ " openai", "sk-blank" }));
    EXPECT_TRUE (loadApiKey ("Anthropic").isEmpty());
    EXPECT_TRUE (loadApiKey ("openai").isEmpty());
    EXPECT_EQ (loadApiKey ("anthropic"), "sk-ant-padded");

    // A key stored under another name by someone else is not a provider's key.
    ASSERT_TRUE (storeApiKey ("Anthropic", "sk-elsewhere"));
    EXPECT_FALSE (hasApiKey ({ "Anthropic" }));
    EXPECT_FALSE (hasApiKey ({}));
    ASSERT_TRUE (deleteApiKey ("Anthropic"));

    // Blank, empty or missing keys remove the key, also when none is stored.
    const juce::Array<juce::var> removals[] = { { "anthropic", "" }, { "anthropic", "  \t " }, { "anthropic" }, { "openai" } };
    for (auto& args : removals)
    {
        EXPECT_TRUE (setApiKey (args));
        EXPECT_FALSE (hasApiKey (juce::Array<juce::var> (args.getFirst())));
    }

    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
}

TEST_F (KeyStore, TheKeyIsNeverWrittenInTheClear)
{
    const juce::String key = "sk-ant-hygiene-3f9a1c7e5b";
    ASSERT_TRUE (storeApiKey ("anthropic", key));
    ASSERT_EQ (loadApiKey ("anthropic"), key);

    // The keyring wrote its file, and the key is not readable in it or anywhere else.
    const auto files = filesUnderHome();
    EXPECT_TRUE (std::any_of (files.begin(), files.end(), [] (auto& f) { return f.getFileName() == "login.keyring"; }));
    EXPECT_FALSE (homeHoldsInClear (key));
}

// A locked keyring: the unlock prompt cannot be shown in this private session, so the key
// stays, and removal must say so. Once the keyring is unlocked again, removal works.
TEST_F (KeyStore, RemovalFromALockedKeyringNeverAnswersTrueWhileTheKeyIsStored)
{
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-locked"));
    ASSERT_TRUE (storeApiKey ("openai", "sk-openai-locked"));
    ASSERT_TRUE (lockDefaultCollection());

    const auto removed = deleteApiKey ("anthropic");
    const auto removedByPage = setApiKey ({ "anthropic", "" });
    const auto stillStored = itemsInDefaultCollection ("anthropic").size();

    EXPECT_EQ (removed, stillStored == 0) << "removal answered " << removed << " with " << stillStored << " item(s) left";
    EXPECT_EQ (removedByPage, stillStored == 0) << "setApiKey answered " << removedByPage << " with " << stillStored << " item(s) left";
    EXPECT_FALSE (removed) << "no one can answer the unlock prompt here, so the key cannot have gone";

    ASSERT_TRUE (unlockDefaultCollection());
    EXPECT_EQ (loadApiKey ("anthropic"), stillStored == 0 ? "" : "sk-ant-locked");
    EXPECT_TRUE (setApiKey ({ "anthropic", "" }));
    EXPECT_TRUE (itemsInDefaultCollection ("anthropic").empty());
    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
    EXPECT_EQ (loadApiKey ("openai"), "sk-openai-locked");
}

// The keyring's unlock prompt, shown by GNOME's prompter on the test's display and answered
// as a person answers it: with the password, removal goes ahead; dismissed, the key stays and
// removal says so.
namespace
{
    class KeyStorePrompt : public KeyStore
    {
    protected:
        void SetUp() override
        {
            KeyStore::SetUp();
            ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
                << "run through tests/support/with-display.sh: the prompt needs a display";
            ASSERT_TRUE (prompter.start ("/usr/libexec/gcr-prompter", 0)) << "Debian's gcr provides gcr-prompter";
            ASSERT_TRUE (waitForBusName ("org.gnome.keyring.SystemPrompter"));
        }

        void TearDown() override
        {
            prompter.kill();
            unlockDefaultCollection();
        }

        static bool waitForBusName (const char* name)
        {
            auto* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, nullptr);

            for (int i = 0; bus != nullptr && i < 200; ++i)
            {
                auto* reply = g_dbus_connection_call_sync (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new ("(s)", name),
                                                           G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
                gboolean owned = FALSE;

                if (reply != nullptr)
                {
                    g_variant_get (reply, "(b)", &owned);
                    g_variant_unref (reply);
                }

                if (owned)
                {
                    g_object_unref (bus);
                    return true;
                }

                juce::Thread::sleep (50);
            }

            g_clear_object (&bus);
            return false;
        }

        // Waits for the unlock prompt on the display (up to 20 s), focuses it and types the keys
        // into it. Should the prompt stay open 20 s after that, the prompter is ended, so that
        // the key store's call returns and the test fails instead of hanging.
        std::thread answerUnlockPrompt (std::vector<juce::StringArray> keystrokes)
        {
            return std::thread ([this, keystrokes]
            {
                const auto run = [] (juce::StringArray command)
                {
                    juce::ChildProcess process;
                    return process.start (command) ? process.readAllProcessOutput() : juce::String();
                };

                const auto window = run ({ "timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                                           "--name", "Unlock Login Keyring" }).trim().upToFirstOccurrenceOf ("\n", false, false);

                if (window.isNotEmpty())
                {
                    run ({ "xdotool", "windowfocus", "--sync", window });

                    for (auto command : keystrokes)
                    {
                        command.insert (1, "--window");
                        command.insert (2, window);
                        command.insert (0, "xdotool");
                        run (command);
                    }
                }

                for (int i = 0; i < 400 && ! answered; ++i)
                    juce::Thread::sleep (50);

                if (! answered)
                    prompter.kill();
            });
        }

        std::atomic<bool> answered { false };
        juce::ChildProcess prompter;
    };
}

TEST_F (KeyStorePrompt, RemovalUnlocksWithThePasswordTypedIntoThePrompt)
{
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-prompted"));
    ASSERT_TRUE (storeApiKey ("openai", "sk-openai-kept"));
    ASSERT_TRUE (lockDefaultCollection());

    const auto password = juce::SystemStats::getEnvironmentVariable ("QUORVEL_TEST_KEYRING_PASSWORD", {});
    auto answer = answerUnlockPrompt ({ { "type", password }, { "key", "Return" } });
    const auto removed = setApiKey ({ "anthropic", "" });
    answered = true;
    answer.join();

    EXPECT_TRUE (removed);
    EXPECT_TRUE (itemsInDefaultCollection ("anthropic").empty());
    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
    EXPECT_EQ (loadApiKey ("openai"), "sk-openai-kept");
}

TEST_F (KeyStorePrompt, RemovalAnswersFalseWhenThePromptIsDismissed)
{
    ASSERT_TRUE (storeApiKey ("anthropic", "sk-ant-dismissed"));
    ASSERT_TRUE (lockDefaultCollection());

    auto answer = answerUnlockPrompt ({ { "key", "Escape" } });
    const auto removed = setApiKey ({ "anthropic", "" });
    answered = true;
    answer.join();

    EXPECT_FALSE (removed);
    EXPECT_EQ (itemsInDefaultCollection ("anthropic").size(), 1u);
    ASSERT_TRUE (unlockDefaultCollection());
    EXPECT_EQ (loadApiKey ("anthropic"), "sk-ant-dismissed");
}

// Without any Secret Service the store fails, nothing is found, and no other place takes
// the key.
TEST (NoSecretService, StoringFailsLoadingFindsNothingAndNoFileTakesTheKey)
{
    QUORVEL_REQUIRE_PRIVATE_KEYRING();
    const juce::String key = "sk-ant-nowhere-7d1e";

    EXPECT_FALSE (storeApiKey ("anthropic", key));
    EXPECT_TRUE (loadApiKey ("anthropic").isEmpty());
    EXPECT_FALSE (deleteApiKey ("anthropic"));
    EXPECT_FALSE (storeApiKey ("openai", {}));

    EXPECT_FALSE (setApiKey ({ juce::var ("anthropic"), juce::var (key) }));
    EXPECT_FALSE (hasApiKey ({ "anthropic" }));
    EXPECT_FALSE (setApiKey ({ "anthropic", "" }));
    EXPECT_FALSE (homeHoldsInClear (key));
}
