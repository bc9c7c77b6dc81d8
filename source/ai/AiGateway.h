#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The gateway performs one HTTPS request to an AI provider for the page: it adds the
// provider's fixed base address, the key read from the key store and the provider's
// headers, and returns whatever came back, unparsed, whatever its status.

// One constant entry of the provider table: everything the gateway knows of a provider.
struct AiProviderInfo
{
    const char* baseUrl;             // scheme and host, no path, no trailing slash
    juce::StringArray allowedPaths;  // the only endpoint paths that may be requested

    // The request's headers after "Content-Type: application/json", in order: the key
    // right after keyHeader, then the fixed ones, then those that one path alone carries.
    const char* keyHeader;
    juce::StringArray fixedHeaders;
    std::vector<std::pair<juce::String, juce::String>> headersForPath;
};

// The outcome of one request. error is set only when the gateway itself got no answer.
struct AiResponse
{
    int status = 0;
    juce::String body;
    juce::String error;
};

// The entry for "anthropic" or "openai" (exact, case-sensitive), null for any other text.
const AiProviderInfo* findAiProvider (const juce::String& providerName);

// Performs the request and blocks until it has finished or failed. Called only from the
// background thread of an "aiRequest"; never throws.
AiResponse sendAiRequest (const juce::String& providerName,
                          const juce::String& path,
                          const juce::String& body);
