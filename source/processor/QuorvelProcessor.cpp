#include "QuorvelProcessor.h"
#include "QuorvelEditor.h"

// Called by the wrapper when the host or the standalone window opens the editor; the wrapper owns it.
juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new QuorvelEditor (*this);
}

// The JUCE entry point of both deliverables: one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvelProcessor();
}
