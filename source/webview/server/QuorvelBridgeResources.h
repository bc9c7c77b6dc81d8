#pragma once

#include "QuorvelWebResource.h"

#include <functional>
#include <optional>
#include <string>

/** What a bridge server answers for a resource that its provider gave, and the page script it
    puts into every HTML page.
*/

/** A resource as the server sends it: the bytes, under the provider's MIME type or
    "application/octet-stream" when the provider named none.
*/
struct QuorvelServedResource
{
    std::string body, mimeType;
};

/** The answer for a resource. With the bridge on, an HTML resource is a new copy of the page:
    registerPage registers it and gives its id, and the page gets the bridge script for that id
    before any other script (none when registerPage gives no id: the page cannot be served).
    bridgeBase is the view's bridge address (ending in "/"), functionNames the registered
    native functions in registration order.
*/
std::optional<QuorvelServedResource> serveQuorvelResource (QuorvelWebResource resource, bool withBridge,
                                                           const std::function<std::string()>& registerPage,
                                                           const juce::String& bridgeBase,
                                                           const juce::StringArray& functionNames);

/** The script that gives a served page its window.__JUCE__ bridge object (QuorvelBridgeScript.js,
    embedded in the build), for the copy of the page numbered pageId.

    backend.emitEvent sends the page's events in order, batched, one request at a time, to
    <base>emit, each batch numbered and sent again until it has arrived; answers come back
    from a long poll of <base>events and reach the listeners registered with
    backend.addEventListener.
*/
juce::String makeQuorvelBridgeScript (const juce::String& base, const juce::String& pageId,
                                      const juce::StringArray& functionNames);

/** Puts the script into an HTML text before any other script: right after the opening head
    tag, else after the opening html tag, else after the doctype, else at the very start.
*/
std::string injectQuorvelBridgeScript (const std::string& html, const juce::String& script);
