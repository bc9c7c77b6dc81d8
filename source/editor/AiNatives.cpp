#include "AiNatives.h"

// Stand-ins until the gateway and key store land: nothing is stored, nothing is sent.
void setApiKeyNative (const juce::Array<juce::var>&, QuorvelNativeCompletion completion) { completion (false); }
void hasApiKeyNative (const juce::Array<juce::var>&, QuorvelNativeCompletion completion) { completion (false); }

void aiRequestNative (const juce::Array<juce::var>&, QuorvelNativeCompletion completion, std::shared_ptr<std::atomic<bool>>)
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("status", 0);
    result->setProperty ("body", juce::String());
    result->setProperty ("error", "This request isn't allowed.");
    completion (juce::var (result));
}
