#pragma once

#include "AiNatives.h"
#include "QuorvelProcessor.h"

// The natives that carry the page's state text, the host's tempo and transport, and web links.
// JUCE's bridge calls each on the message thread; each answers once, before it returns.

/** The plug-in format name of a wrapper type, as the page shows it ("VST3", "Standalone"...). */
juce::String getWrapperTypeName (juce::AudioProcessor::WrapperType type);

/** "getUiState": the processor's UI-state text. */
void getUiStateNative (QuorvelProcessor& processor, const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);

/** "setUiState" (text): the processor stores and applies the text; answers true. */
void setUiStateNative (QuorvelProcessor& processor, const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);

/** "getHostInfo": bpm, playing, version, format and midiFolder, in that order. */
void getHostInfoNative (QuorvelProcessor& processor, const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);

/** "openUrl" (address): an https address goes to the default browser; answers whether it did. */
void openUrlNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion);
