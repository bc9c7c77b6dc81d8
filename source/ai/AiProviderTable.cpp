#include "AiGateway.h"

namespace
{
    // Fixed in the build: a key is only ever sent to these two hosts.
    constexpr const char* anthropicBaseUrl = "https://api.anthropic.com";
    constexpr const char* openaiBaseUrl    = "https://api.openai.com";
}

const AiProviderInfo* findAiProvider (const juce::String& providerName)
{
    // Both entries are built together on the first call, from whichever thread it comes.
    static const AiProviderInfo anthropic { anthropicBaseUrl, { "/v1/messages", "/v1/models?limit=100" } };
    static const AiProviderInfo openai    { openaiBaseUrl,    { "/v1/chat/completions", "/v1/models" } };

    if (providerName == "anthropic")
        return &anthropic;

    if (providerName == "openai")
        return &openai;

    return nullptr;
}
