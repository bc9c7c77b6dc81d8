#pragma once

#include <juce_core/juce_core.h>

/** The script that gives a served page its window.__JUCE__ bridge object.

    backend.emitEvent sends the page's events in order, batched, one request at a time, to
    <base>emit, each batch numbered and sent again until it has arrived; answers come back
    from a long poll of <base>events and reach the listeners registered with
    backend.addEventListener. base is the view's bridge address (ending in "/"), pageId the
    id the server gave this copy of the page, and functionNames the registered native
    functions in registration order.
*/
juce::String makeQuorvelBridgeScript (const juce::String& base, const juce::String& pageId,
                                      const juce::StringArray& functionNames);

/** Puts the script into an HTML text before any other script: right after the opening head
    tag, else after the opening html tag, else after the doctype, else at the very start.
*/
std::string injectQuorvelBridgeScript (const std::string& html, const juce::String& script);
