#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The user's API key for each AI provider, kept in the system's keychain: the Windows
// Credential Manager, or on Linux the Secret Service (GNOME Keyring, KWallet). Nothing
// is cached and nothing is written anywhere else; all four may be called from any thread.

// "Quorvel/" followed by the provider name: the credential's target name on Windows and
// the item's label on Linux.
std::wstring credentialTargetFor (const juce::String& providerName);

// Stores a non-empty key, replacing any earlier one; an empty key deletes it. True when
// the keychain took the change.
bool storeApiKey (const juce::String& providerName, const juce::String& key);

// True when the key was deleted or there was none; false while it stays stored (a locked
// keychain that was not unlocked) or the keychain cannot be reached.
bool deleteApiKey (const juce::String& providerName);

// The stored key, or the empty text when there is none or it cannot be read.
juce::String loadApiKey (const juce::String& providerName);
