#include "AiGateway.h"

namespace
{
struct NamedProvider
{
    const char* name;
    AiProviderInfo info;
};

// Fixed in the build: a key is only ever sent to these two hosts.
const std::vector<NamedProvider>& providerTable()
{
    // Built on the first call, from whichever thread it comes.
    static const std::vector<NamedProvider> table {
        { "anthropic", { "https://api.anthropic.com", { "/v1/messages", "/v1/models?limit=100" },
                         "x-api-key: ", { "anthropic-version: 2023-06-01" },
                         { { "/v1/messages", "anthropic-beta: server-side-fallback-2026-07-01" } } } },
        { "openai", { "https://api.openai.com", { "/v1/chat/completions", "/v1/models" },
                      "Authorization: Bearer ", {}, {} } }
    };

    return table;
}
} // namespace

const AiProviderInfo* findAiProvider (const juce::String& providerName)
{
    for (const auto& provider : providerTable())
        if (providerName == provider.name)
            return &provider.info;

    return nullptr;
}
