#include "QuorvelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuorvelProcessor(); }
