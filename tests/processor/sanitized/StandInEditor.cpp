#include "QuorvelProcessor.h"

// The sanitized builds hold the processor alone, without the plug-in's editor and its browser view.
juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
