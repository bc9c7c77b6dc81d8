#pragma once

#include "AiGateway.h"

#include <functional>

// The request path behind sendAiRequest, with the provider entry and the key loader
// passed in. Only sendAiRequest and the tests call it: the tests hand it an entry that
// points at a loopback server. Nothing read at run time (no environment variable, no
// setting) chooses the entry, so a stored key only ever goes to the fixed addresses.
namespace AiGatewayInternal
{
    using KeyLoader = std::function<juce::String (const juce::String& providerName)>;

    AiResponse sendAiRequestTo (const AiProviderInfo* provider,
                                const juce::String& providerName,
                                const juce::String& path,
                                const juce::String& body,
                                const KeyLoader& loadKey);
}
