#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A small VST3 host for the tests: it loads the built "Quorvel MIDI.vst3" bundle through
// JUCE's VST3PluginFormat, exactly as a JUCE-based DAW would, and never links the
// plug-in's own code. Create it on the message thread (the test's main thread).
class QuorvelTestHost
{
public:
    // The bundle path comes from the build (QUORVEL_VST3_MODULE) unless given.
    explicit QuorvelTestHost (juce::File bundle = defaultBundle());

    static juce::File defaultBundle();

    const juce::File& getBundle() const noexcept { return bundle; }

    // Every plug-in class the bundle's factory reports (as a host's scan would see it).
    juce::OwnedArray<juce::PluginDescription> scan();

    // A new instance, as a host creates one: sample rate and maximum block size given.
    // Returns nullptr and sets the error when the bundle cannot be loaded.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int maxBlockSize,
                                                               juce::String& error);

    // The VST3 component state, unwrapped from the host-level state that JUCE's VST3 host
    // keeps for a project.
    static juce::MemoryBlock getComponentState (juce::AudioPluginInstance&);

    // The processor's own chunk inside a component state: JUCE's VST3 wrapper appends its
    // bypass switch after it ("JUCEPrivateData", sized, at the very end).
    static juce::MemoryBlock processorChunkOf (const juce::MemoryBlock& componentState);

    // processorChunkOf (getComponentState (plugin)): what the processor itself saved.
    static juce::MemoryBlock getProcessorChunk (juce::AudioPluginInstance& plugin)
    {
        return processorChunkOf (getComponentState (plugin));
    }

    // Hands the plug-in a component state, wrapped the way JUCE's VST3 host restores a project.
    static void setComponentState (juce::AudioPluginInstance&, const juce::MemoryBlock& componentState);

private:
    juce::File bundle;
    juce::AudioPluginFormatManager formats;
};

// The plug-in's state chunk for a UI-state text, in JUCE's XML-in-binary layout:
// "VC2!", the little-endian text length, the one-line XML, a zero byte.
juce::MemoryBlock makeQuorvelStateChunk (const juce::String& uiStateText);

// The UI-state text of such a chunk (as the processor saves it); "<no state>" when it holds none.
juce::String uiStateTextOf (const juce::MemoryBlock& processorChunk);

// A UI-state text, version 1, holding the given notes (a JSON array text) in a pattern of
// the given number of bars, with default settings.
juce::String makeUiStateText (const juce::String& notesJson, int bars, bool midiOut = true);

// The host transport the plug-in sees through its play head. Tests set it between blocks;
// the runner advances it after every block.
class QuorvelTestTransport : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;          // false: getPosition answers nothing at all
    bool playing = false;
    std::optional<double> bpm;        // empty: the host reports no tempo
    std::optional<double> ppq;        // empty: the host reports no musical position
    std::optional<LoopPoints> loop;   // set: the transport cycles between these beats
    juce::int64 timeInSamples = 0;

    juce::Optional<PositionInfo> getPosition() const override;

    // Moves the transport on by one block, when playing: the sample time always, the beat
    // position by the tempo, and back into the cycle when it reaches the cycle's end.
    void advance (int numSamples, double sampleRate);

    void play (double fromPpq, double tempo) { playing = true; ppq = fromPpq; bpm = tempo; }
    void stop() { playing = false; }
};

// One MIDI message the plug-in emitted, at the host's running sample clock.
struct CapturedMidi
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

// "16384 on 60 100", "16384 off 60", "0 cc 123 0", with the channel added when it is not 1:
// readable in a test failure and exact enough to compare.
juce::String describeMidi (const CapturedMidi&);
std::vector<juce::String> describeMidi (const std::vector<CapturedMidi>&);

// Drives one plug-in instance block by block, the way a host's audio callback does, and
// records every MIDI message it emits. It also checks on every block that the audio output
// comes back silent although the buffer was filled with noise, and that MIDI put into the
// buffer is not passed through.
class QuorvelTestRunner
{
public:
    QuorvelTestRunner (juce::AudioPluginInstance&, double sampleRate, int maxBlockSize);
    ~QuorvelTestRunner();

    // Processes blocks until numSamples more have passed; block sizes come from nextBlockSize
    // (never above the maximum block size), or are the maximum block size.
    void run (juce::int64 numSamples, std::function<int()> nextBlockSize = {});
    void processOneBlock (int numSamples);

    // What was emitted since the last call.
    std::vector<CapturedMidi> takeMidi();

    QuorvelTestTransport transport;
    juce::int64 clock = 0;            // samples processed so far
    int blocksWithSound = 0;          // blocks whose output was not silence
    int blocksPassingMidiThrough = 0; // blocks that echoed the MIDI put into them

private:
    juce::AudioPluginInstance& plugin;
    double sampleRate;
    int maxBlockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<CapturedMidi> captured;
    juce::Random noise { 1234 };
};
