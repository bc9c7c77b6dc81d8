#include "QuorvelProcessor.h"

namespace
{
std::atomic<QuorvelProcessor::EditorFactory> editorFactory { nullptr };
} // namespace

void QuorvelProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory = factory;
}

// Called by the wrapper when the host or the standalone window opens the editor; the wrapper owns it.
juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}
