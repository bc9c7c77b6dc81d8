#include "AiNativesInternal.h"
#include "AiKeyStore.h"

#include <juce_events/juce_events.h>

namespace
{
    // A missing argument reads as the empty text.
    juce::String argumentText (const juce::Array<juce::var>& args, int index)
    {
        return index < args.size() ? args.getReference (index).toString() : juce::String();
    }

    juce::var resultObject (const AiResponse& response)
    {
        auto* result = new juce::DynamicObject();
        result->setProperty ("status", response.status);
        result->setProperty ("body", response.body);
        result->setProperty ("error", response.error);
        return juce::var (result);
    }

    // Posted to the message thread when a request has finished: answers the page only
    // while the editor that asked still exists, else drops the result.
    struct DeliverAiResult
    {
        std::shared_ptr<std::atomic<bool>> aliveFlag;
        QuorvelNativeCompletion completion;
        juce::var result;

        void operator()() const
        {
            if (aliveFlag != nullptr && aliveFlag->load())
                completion (result);
        }
    };

    // Runs one request on a thread of its own, then posts the result back. It never
    // reads aliveFlag and never calls the completion itself; it hands both on to the
    // delivery, so that the page's completion is released on the message thread.
    struct AiRequestJob
    {
        juce::String providerName, path, body;
        QuorvelNativeCompletion completion;
        std::shared_ptr<std::atomic<bool>> aliveFlag;
        AiNativesInternal::RequestSender send;

        void operator()()
        {
            auto result = resultObject (send (providerName, path, body));
            juce::MessageManager::callAsync (DeliverAiResult { std::move (aliveFlag), std::move (completion), std::move (result) });
        }
    };
}

void setApiKeyNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion)
{
    const auto providerName = argumentText (args, 0);

    if (findAiProvider (providerName) == nullptr)
    {
        completion (false);
        return;
    }

    // A key of blanks only, or none at all, is the page's way of removing the key.
    const auto key = argumentText (args, 1).trim();
    completion (key.isNotEmpty() ? storeApiKey (providerName, key)
                                 : deleteApiKey (providerName));
}

void hasApiKeyNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion)
{
    const auto providerName = argumentText (args, 0);
    completion (findAiProvider (providerName) != nullptr && loadApiKey (providerName).isNotEmpty());
}

void aiRequestNative (const juce::Array<juce::var>& args,
                      QuorvelNativeCompletion completion,
                      std::shared_ptr<std::atomic<bool>> aliveFlag)
{
    AiNativesInternal::aiRequestNativeWith (args, std::move (completion), std::move (aliveFlag), sendAiRequest,
                                            [] (std::function<void()> job) { return juce::Thread::launch (std::move (job)); });
}

void AiNativesInternal::aiRequestNativeWith (const juce::Array<juce::var>& args,
                                             QuorvelNativeCompletion completion,
                                             std::shared_ptr<std::atomic<bool>> aliveFlag,
                                             RequestSender send,
                                             ThreadLauncher launch)
{
    // The gateway refuses what it does not allow; nothing is checked here.
    AiRequestJob job { argumentText (args, 0), argumentText (args, 1), argumentText (args, 2),
                       completion, std::move (aliveFlag), std::move (send) };

    if (launch (std::move (job)))
        return;

    // The page waits for exactly one answer per call, so a request whose thread could
    // not start answers at once rather than never.
    AiResponse notStarted;
    notStarted.error = "Couldn't start the AI request. Please try again.";
    completion (resultObject (notStarted));
}
