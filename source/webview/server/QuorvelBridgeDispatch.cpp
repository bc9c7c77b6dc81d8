/*
 * Parses a page's batch into an array and calls the native functions it names. run uses the array
 * without testing it, so readBatch must have returned 0 for the same events. completionPayload
 * sends the call's resultId back as promiseId, which ties a result to its call.
 */
#include "QuorvelBridgeDispatch.h"
#include "QuorvelJsonReader.h"

namespace QuorvelBridgeDispatch
{
unsigned int readBatch (const std::string& body, int maxCalls, juce::var& events)
{
    const auto parsed = parseQuorvelJson (juce::String::fromUTF8 (body.data(), (int) body.size()), events);

    if (parsed.failed() || ! events.isArray())
        return 400;

    return events.size() > maxCalls ? 413 : 0;
}

void run (const juce::var& events, const NativeFunctions& functions, const std::function<bool()>& stopped,
          const std::function<Completion (const juce::var& resultId)>& completionFor, CallObserver observer)
{
    for (const auto& event : *events.getArray())
    {
        if (stopped())
            return;

        // An event that is not an object yields a void var here, whose text is empty, so it is
        // skipped.
        if (event["eventId"].toString() != "__juce__invoke")
            continue;

        const auto& payload = event["payload"];
        const auto name = payload["name"].toString();

        juce::Array<juce::var> params;

        if (auto* list = payload["params"].getArray())
            params = *list;

        for (const auto& f : functions)
        {
            if (f.first != name)
                continue;

            if (observer != nullptr)
                observer (f.first);

            // The first function registered under a name wins; a second with the same name is not
            // called.
            f.second (params, completionFor (payload["resultId"]));
            break;
        }
    }
}

juce::var completionPayload (const juce::var& resultId, const juce::var& result)
{
    // The returned var holds a counted reference, which frees the object.
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("promiseId", resultId);
    answer->setProperty ("result", result);
    return juce::var (answer);
}
} // namespace QuorvelBridgeDispatch
