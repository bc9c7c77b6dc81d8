#pragma once

#include "AiNatives.h"
#include "AiGateway.h"

// aiRequestNative with the request sender and the thread launcher passed in. The native
// function passes sendAiRequest and juce::Thread::launch; the tests pass a sender that
// reaches a loopback server and a launcher that fails.
namespace AiNativesInternal
{
    using RequestSender = std::function<AiResponse (const juce::String& providerName,
                                                    const juce::String& path,
                                                    const juce::String& body)>;
    using ThreadLauncher = std::function<bool (std::function<void()>)>;

    void aiRequestNativeWith (const juce::Array<juce::var>& args,
                              QuorvelNativeCompletion completion,
                              std::shared_ptr<std::atomic<bool>> aliveFlag,
                              RequestSender send,
                              ThreadLauncher launch);
}
