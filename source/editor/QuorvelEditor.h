#pragma once

#include "QuorvelMidiFileNatives.h"
#include "QuorvelProcessor.h"
#include "QuorvelWebView.h"

#include <atomic>
#include <memory>

/** The plug-in's editor: one browser view showing the embedded document, which reaches the
    processor, the MIDI folder and the AI gateway through the native functions registered
    here. Created by the processor's createEditor; JUCE's wrapper owns it.
*/
class QuorvelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvelEditor (QuorvelProcessor& processor);
    ~QuorvelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** "startDrag": writes (or finds) the file in the MIDI folder and starts the system's
        file drag of it. onStarted gets false when no file could be provided or no drag
        could start (the view answers once it knows).
    */
    void startMidiFileDrag (juce::MemoryBlock bytes, const juce::String& name, std::function<void (bool)> onStarted);

    static constexpr juce::uint32 backgroundColour = 0xff0e0f12;

private:
    QuorvelBrowserComponent::Options makeWebOptions();
    void saveMidiWithDialog (juce::MemoryBlock bytes, const juce::String& name);

    QuorvelProcessor& processorRef;
    DragFileCache dragFileCache;
    QuorvelWebView webView;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::shared_ptr<std::atomic<bool>> aliveFlag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelEditor)
};
