#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder until the real processor lands.
class QuorvelProcessor : public juce::AudioProcessor
{
public:
    QuorvelProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

    const juce::String getName() const override { return "Quorvel MIDI"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void applyUiState (const juce::String& text) { const juce::ScopedLock sl (uiStateLock); uiState = text; }

    juce::CriticalSection uiStateLock;
    juce::String uiState;
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> hostPlaying { false };
};
