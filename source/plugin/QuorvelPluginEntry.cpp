// The plug-in's entry, the one place that knows both the processor and the editor: JUCE's
// wrappers of both deliverables call createPluginFilter for every plug-in instance.
#include "QuorvelEditor.h"
#include "QuorvelProcessor.h"

namespace
{
// Called by the processor's createEditor when the host or the standalone window opens the
// editor; JUCE's wrapper owns what it returns.
juce::AudioProcessorEditor* makeQuorvelEditor (QuorvelProcessor& processor)
{
    return new QuorvelEditor (processor);
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Installed before the processor exists, so that its every editor is a QuorvelEditor.
    QuorvelProcessor::setEditorFactory (makeQuorvelEditor);
    return new QuorvelProcessor();
}
