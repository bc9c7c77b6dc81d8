#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

struct QuorvelProcessorInspector;

/** The plug-in's audio processor. Its whole state is the document's UI-state text, kept verbatim;
    from it the processor derives the MIDI-out switch and the pattern that the audio thread plays
    as MIDI in step with the host transport. The audio output is always silence.
*/
class QuorvelProcessor : public juce::AudioProcessor
{
public:
    /** One note of a pattern, in beats (quarter notes), taken from the text as it stands. */
    struct Note
    {
        int pitch = 0;
        double start = 0.0;
        double duration = 0.0;
        int velocity = 0;
    };

    /** The notes the audio thread plays; never changed once made, shared as a pointer to const. */
    struct Pattern
    {
        std::vector<Note> notes;
        double lengthBeats = 16.0;
    };

    QuorvelProcessor();
    ~QuorvelProcessor() override;

    const juce::String getName() const override { return "Quorvel MIDI"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; }

    /** Asks the factory that the plug-in's entry installed; null in a program that installed none
        (the processor's own tests and sanitized builds, which never open an editor).
    */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** Makes the editor for a processor. The processor knows no editor of its own: the plug-in's
        entry (createPluginFilter) installs this before it makes the first processor.
    */
    using EditorFactory = juce::AudioProcessorEditor* (*) (QuorvelProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Called with every text the page saves and with a restored state: stores the text as the whole
        state, then derives the MIDI-out switch and publishes a new pattern to the audio thread.
    */
    void applyUiState (const juce::String& text);

    /** A copy of the stored UI-state text, taken under uiStateLock. */
    juce::String getUiStateText() const;

    // Shared with the editor: the text is read and written only under uiStateLock.
    juce::CriticalSection uiStateLock;
    juce::String uiState;

private:
    /** One note event of the block being rendered, before pitch and velocity are clamped. */
    struct BlockEvent
    {
        int sampleOffset = 0;
        bool isNoteOn = false;
        int pitch = 0;
        int velocity = 0;
    };

    static bool compareBlockEvents (const BlockEvent& a, const BlockEvent& b) noexcept;
    static bool isInBlock (double x, double blockStart, double blockEnd) noexcept;
    static bool isSafeToParse (const void* data, int sizeInBytes);
    static int toSampleOffset (double x, double blockStart, double beatsPerSample, int numSamples) noexcept;

    /** Called by applyUiState alone: makes the new pattern and swaps it in for the audio thread. */
    void publishPattern (std::vector<Note> notes, double lengthBeats);

    /** Called by processBlock for a generating block: appends the block's note events, the
        pattern looped every lengthBeats and locked to host beat 0. */
    void renderBlock (const Pattern& p, double blockStartBeats, double beatsPerSample,
                      int numSamples, juce::MidiBuffer& midi);

    /** Called by processBlock when playback starts, stops or the pattern is replaced: ends every
        sounding note at sample 0, then sends the all-notes-off controller. */
    void allNotesOff (juce::MidiBuffer& midi);

    /** Events per note that the event list holds without growing: enough for any block shorter
        than four loop lengths (a loop is at least one beat), i.e. every block a real host sends.
    */
    static constexpr size_t eventsPerNote = 8;
    static constexpr size_t minimumEventCapacity = 256;

    juce::SpinLock patternLock;
    std::shared_ptr<const Pattern> pattern;

    // The audio thread never owns a pattern, so it never frees one: it renders the published
    // pattern through a plain pointer, named in renderingPattern while it does. A pattern
    // replaced during that block is kept in retiredPattern until a later hand-over finds it
    // no longer rendered.
    const Pattern* renderingPattern = nullptr;       // guarded by patternLock
    std::shared_ptr<const Pattern> retiredPattern;   // guarded by patternLock

public:
    // Written by the audio thread every block, read by the editor without a lock.
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> hostPlaying { false };

private:
    std::atomic<bool> midiOutEnabled { true };
    std::atomic<bool> patternChanged { false };  // set and taken under patternLock

    // The audio thread's own bookkeeping (and prepareToPlay's, before processing starts).
    bool wasPlaying = false;
    bool noteIsOn[128] = {};

    // The block's event list: the audio thread's own, reserved off the audio thread so that
    // rendering never allocates. A larger list for a larger pattern is handed over through
    // spareBlockEvents under patternLock, together with the pattern it is made for; the list
    // it replaces waits there until the next hand-over or the destructor frees it.
    std::vector<BlockEvent> blockEvents;
    std::vector<BlockEvent> spareBlockEvents;  // guarded by patternLock
    bool spareIsNewer = false;                  // guarded by patternLock
    size_t eventCapacity = 0;                   // guarded by patternLock

    // The tests read the hand-over state through it.
    friend struct QuorvelProcessorInspector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
