#include "QuorvelProcessor.h"
#include "QuorvelEditor.h"

juce::AudioProcessorEditor* QuorvelProcessor::createEditor() { return new QuorvelEditor (*this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuorvelProcessor(); }
