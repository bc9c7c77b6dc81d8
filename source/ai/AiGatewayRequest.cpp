#include "AiGatewayInternal.h"

namespace
{
    constexpr int connectionTimeoutMs = 180000;

    AiResponse refused (const char* sentence)
    {
        AiResponse response;
        response.error = sentence;
        return response;
    }

    juce::String joinedHeaders (const AiProviderInfo& provider, const juce::String& path, const juce::String& key)
    {
        juce::StringArray headers;
        headers.add ("Content-Type: application/json");
        headers.add (provider.keyHeader + key);
        headers.addArray (provider.fixedHeaders);

        for (const auto& [onlyFor, header] : provider.headersForPath)
            if (path == onlyFor)
                headers.add (header);

        return headers.joinIntoString ("\r\n");
    }
}

AiResponse AiGatewayInternal::sendAiRequestTo (const AiProviderInfo* provider,
                                               const juce::String& providerName,
                                               const juce::String& path,
                                               const juce::String& body,
                                               const KeyLoader& loadKey)
{
    // Refusals come first and in this order: a refused request never reads the key,
    // and a missing key never reaches the network.
    if (provider == nullptr || ! provider->allowedPaths.contains (path, false))
        return refused ("This request isn't allowed.");

    const auto key = loadKey (providerName);

    if (key.isEmpty())
        return refused ("Add your API key first.");

    const auto hasBody = body.isNotEmpty();
    auto url = juce::URL (juce::String (provider->baseUrl) + path);

    if (hasBody)
        url = url.withPOSTData (juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()));

    int statusCode = 0;

    // No redirects: over libcurl a custom header such as x-api-key would travel on to
    // whatever host a redirect names. The providers' endpoints do not redirect, and a
    // 3xx answer comes back with its status and body like any other.
    const auto options = juce::URL::InputStreamOptions (hasBody ? juce::URL::ParameterHandling::inPostData
                                                                : juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders (joinedHeaders (*provider, path, key))
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withStatusCode (&statusCode)
                             .withHttpRequestCmd (hasBody ? "POST" : "GET")
                             .withNumRedirectsToFollow (0);

    auto stream = url.createInputStream (options);

    AiResponse response;
    response.status = statusCode;

    if (stream == nullptr)
        response.error = "Couldn't reach the AI service. Check your internet connection.";
    else
        response.body = stream->readEntireStreamAsString();

    return response;
}
