#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <libsecret/secret.h>

// The Secret Service schema that the key store's items carry on Linux: its name and the
// "provider" attribute are how stored keys are found again, so they are the stored format.
// Only the key store and its tests use it.
namespace AiKeyStoreInternal
{
    const SecretSchema& apiKeySchema();
}
#endif
