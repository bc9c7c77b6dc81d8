// Linked into the end-to-end test host only, in place of the gateway's public entry: the
// real request path, the real provider table and key store, but the base address of a
// loopback fake provider, which the test names in QUORVEL_TEST_FAKE_PROVIDER. The plug-in
// and the program never contain this file.
#include "AiGatewayInternal.h"
#include "AiKeyStore.h"

AiResponse sendAiRequest (const juce::String& providerName, const juce::String& path, const juce::String& body)
{
    static const std::string fakeBaseUrl =
        juce::SystemStats::getEnvironmentVariable ("QUORVEL_TEST_FAKE_PROVIDER", "http://127.0.0.1:9").toStdString();

    const auto* real = findAiProvider (providerName);
    auto loopback = real != nullptr ? *real : AiProviderInfo {};
    loopback.baseUrl = fakeBaseUrl.c_str();

    return AiGatewayInternal::sendAiRequestTo (real != nullptr ? &loopback : nullptr, providerName, path, body, loadApiKey);
}
