#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

/** The page's native calls: an emit's body read as a batch of events, each "__juce__invoke"
    handed to the function registered under its name, and the payload of the answer
    ("__juce__complete") that goes back to the page. Nothing here knows HTTP or the registry.
*/
namespace QuorvelBridgeDispatch
{
using Completion = std::function<void (juce::var)>;
using NativeFunction = std::function<void (const juce::Array<juce::var>&, Completion)>;
using NativeFunctions = std::vector<std::pair<juce::String, NativeFunction>>;
using CallObserver = void (*) (const juce::String& functionName);

/** 0 and the events when body is a JSON array of at most maxCalls events; else the refusal's
    status: 400 for a body that is not a batch (or nests too deeply), 413 for too many calls.
*/
unsigned int readBatch (const std::string& body, int maxCalls, juce::var& events);

/** Called on the message thread: calls, in the order of the batch, the function registered
    under the name of each "__juce__invoke" event with its "params" (none when they are not a
    list) and a completion from completionFor its "resultId". Other events and unregistered
    names are passed over; the batch stops where stopped says so. observer, when set, hears the
    name of each function before it runs.
*/
void run (const juce::var& events, const NativeFunctions& functions, const std::function<bool()>& stopped,
          const std::function<Completion (const juce::var& resultId)>& completionFor, CallObserver observer);

/** The payload of the "__juce__complete" event that answers the call numbered resultId. */
juce::var completionPayload (const juce::var& resultId, const juce::var& result);
} // namespace QuorvelBridgeDispatch
