#include "AiGatewayInternal.h"
#include "AiKeyStore.h"

// The public entry, alone in its file: the real provider entry and the real key store.
// An end-to-end test host links a definition of its own in place of this one, so that
// its requests reach a loopback provider; the plug-in and the program always get this.
AiResponse sendAiRequest (const juce::String& providerName, const juce::String& path, const juce::String& body)
{
    return AiGatewayInternal::sendAiRequestTo (findAiProvider (providerName), providerName, path, body, loadApiKey);
}
