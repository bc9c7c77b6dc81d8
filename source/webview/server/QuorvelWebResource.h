#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

/** One resource that a browser view serves, as JUCE 8's WebBrowserComponent::Resource: its
    bytes and their MIME type.
*/
struct QuorvelWebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Gives the resource for a path below the view's root ("/" for the root itself), or none.
    Called on the message thread, once per request.
*/
using QuorvelWebResourceProvider = std::function<std::optional<QuorvelWebResource> (const juce::String& path)>;
