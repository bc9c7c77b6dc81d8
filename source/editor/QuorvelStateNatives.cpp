/*
 * Answers the page's calls about saved state, the host and web links. Each function reads what it
 * needs from the processor or the arguments and calls the completion before it returns. An
 * argument the page left out reads as an empty value, because JUCE's array returns a default
 * element for an index out of range.
 */
#include "QuorvelStateNatives.h"
#include "QuorvelMidiFileNatives.h"
#include "QuorvelPlatformFolders.h"
#include "QuorvelVersion.h"

juce::String getWrapperTypeName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_Undefined:  return "Undefined";
        case juce::AudioProcessor::wrapperType_VST:        return "VST";
        case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
        case juce::AudioProcessor::wrapperType_AudioUnitv3:return "AUv3";
        case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
        case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
        case juce::AudioProcessor::wrapperType_Unity:      return "Unity";
        case juce::AudioProcessor::wrapperType_LV2:        return "LV2";
        // A wrapper type not listed above gives an empty text rather than a wrong name.
        default:                                           return {};
    }
}

void getUiStateNative (QuorvelProcessor& processor, const juce::Array<juce::var>&, QuorvelNativeCompletion completion)
{
    completion (processor.getUiStateText());
}

void setUiStateNative (QuorvelProcessor& processor, const juce::Array<juce::var>& args, QuorvelNativeCompletion completion)
{
    // The answer below is true whatever the text held, so it confirms delivery and not that the
    // text was valid.
    processor.applyUiState (args[0].toString());
    completion (true);
}

void getHostInfoNative (QuorvelProcessor& processor, const juce::Array<juce::var>&, QuorvelNativeCompletion completion)
{
    // The var made at the end takes shared ownership of this object, so it is not deleted here.
    auto* info = new juce::DynamicObject();
    info->setProperty ("bpm", processor.hostBpm.load());
    // Tempo and transport are loaded separately, so the pair may straddle a change in the host.
    info->setProperty ("playing", processor.hostPlaying.load());
    info->setProperty ("version", QUORVEL_VERSION_STRING);
    info->setProperty ("format", getWrapperTypeName (processor.wrapperType));
    info->setProperty ("midiFolder", getMidiFolder().getFullPathName());
    completion (juce::var (info));
}

void openUrlNative (const juce::Array<juce::var>& args, QuorvelNativeCompletion completion)
{
    const auto address = args[0].toString();
    const bool opened = address.startsWith ("https://") && launchQuorvelUrlInDefaultBrowser (address);
    completion (opened);
}
