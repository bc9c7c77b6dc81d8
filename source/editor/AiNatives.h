#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// The three native functions through which the page reaches the AI gateway and the key
// store. The editor registers them after "openUrl"; each takes the call's arguments by
// position and answers through its completion.
using QuorvelNativeCompletion = std::function<void (juce::var)>;

// "setApiKey" (provider, key): answers at once with true when the key was stored or removed.
void setApiKeyNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);

// "hasApiKey" (provider): answers at once with whether a non-empty key is stored.
void hasApiKeyNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);

// "aiRequest" (provider, path, body): answers later, on the message thread, while the
// editor that owns aliveFlag still exists.
void aiRequestNative (const juce::Array<juce::var>& args,
                      QuorvelNativeCompletion completion,
                      std::shared_ptr<std::atomic<bool>> aliveFlag);
