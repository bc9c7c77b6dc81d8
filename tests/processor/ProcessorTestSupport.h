#pragma once

// Shared fixtures of the processor tests: a transport the tests drive, a view of the processor's
// private hand-over state, and MIDI output written as short readable lines.

#include "QuorvelProcessor.h"

#include <optional>
#include <string>
#include <vector>

/** Reads the processor's hand-over state the way the audio thread would see it. */
struct QuorvelProcessorInspector
{
    using Note = QuorvelProcessor::Note;
    using Pattern = QuorvelProcessor::Pattern;

    static std::shared_ptr<const Pattern> pattern (QuorvelProcessor& p)
    {
        const juce::SpinLock::ScopedLockType lock (p.patternLock);
        return p.pattern;
    }

    // Stands for the audio thread in the middle of rendering a pattern (nullptr: between blocks).
    static void renderingPattern (QuorvelProcessor& p, const Pattern* rendered)
    {
        const juce::SpinLock::ScopedLockType lock (p.patternLock);
        p.renderingPattern = rendered;
    }

    static bool isSafeToParse (const void* data, int sizeInBytes) { return QuorvelProcessor::isSafeToParse (data, sizeInBytes); }

    static bool midiOutEnabled (const QuorvelProcessor& p) { return p.midiOutEnabled; }
    static bool patternChanged (const QuorvelProcessor& p) { return p.patternChanged; }

    static void publishPattern (QuorvelProcessor& p, std::vector<Note> notes, double lengthBeats)
    {
        p.publishPattern (std::move (notes), lengthBeats);
    }
};

/** A host transport that a test sets before each block. */
struct FakePlayHead : public juce::AudioPlayHead
{
    bool hasPosition = true;
    std::optional<double> bpm;
    std::optional<double> ppq;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);

        if (bpm)
            info.setBpm (*bpm);

        if (ppq)
            info.setPpqPosition (*ppq);

        return info;
    }
};

/** The processor's MIDI output as lines: "@12 on 60 100", "@12 off 60", "@0 allOff",
    anything else as "@n ?" and its bytes in hex.
*/
inline std::vector<std::string> describeMidi (const juce::MidiBuffer& midi)
{
    std::vector<std::string> lines;

    for (const auto meta : midi)
    {
        const auto* d = meta.data;
        const auto at = "@" + std::to_string (meta.samplePosition) + " ";

        if (meta.numBytes == 3 && d[0] == 0x90)
            lines.push_back (at + "on " + std::to_string (d[1]) + " " + std::to_string (d[2]));
        else if (meta.numBytes == 3 && d[0] == 0x80 && d[2] == 0)
            lines.push_back (at + "off " + std::to_string (d[1]));
        else if (meta.numBytes == 3 && d[0] == 0xb0 && d[1] == 0x7b && d[2] == 0)
            lines.push_back (at + "allOff");
        else
            lines.push_back (at + "? " + juce::String::toHexString (d, meta.numBytes).toStdString());
    }

    return lines;
}

/** A processor prepared as a host prepares it, with a transport of its own. */
struct ProcessorRig
{
    explicit ProcessorRig (double sampleRate = 48000.0, int maxBlock = 512)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
        processor.setPlayHead (&head);
        midi.ensureSize (2048);
    }

    /** Runs one block of n samples and returns its MIDI output. */
    std::vector<std::string> run (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        processor.processBlock (buffer, midi);
        return describeMidi (midi);
    }

    /** Sets the transport to play at the given tempo and position, then runs one block. */
    std::vector<std::string> play (double bpm, double ppq, int numSamples)
    {
        head.playing = true;
        head.bpm = bpm;
        head.ppq = ppq;
        return run (numSamples);
    }

    std::vector<std::string> stop (int numSamples)
    {
        head.playing = false;
        return run (numSamples);
    }

    QuorvelProcessor processor;
    FakePlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

/** JUCE's binary XML chunk (copyXmlToBinary's layout) around any text, well formed or not: the
    magic, the given length, the text and a zero byte.
*/
constexpr juce::uint32 xmlChunkMagic = 0x21324356;

inline juce::MemoryBlock chunkWithText (juce::uint32 magicValue, juce::uint32 length, const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magicValue);
    out.writeInt ((int) length);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock chunkFor (const std::string& xml)
{
    return chunkWithText (xmlChunkMagic, (juce::uint32) xml.size(), xml);
}

/** The chunk the processor saves for a UI-state text, written without parsing the text. */
inline juce::MemoryBlock savedChunkFor (const juce::String& uiText)
{
    juce::XmlElement state ("Quorvel");
    state.setAttribute ("version", "1.0.0");
    state.setAttribute ("ui", uiText);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (state, chunk);
    return chunk;
}

/** A UI-state text holding the given notes, "bars" and "midiOut", shaped as the page writes it. */
inline juce::String makeUiState (const std::vector<QuorvelProcessor::Note>& notes, int bars, bool midiOut = true)
{
    juce::Array<juce::var> list;

    for (const auto& n : notes)
    {
        auto* note = new juce::DynamicObject();
        note->setProperty ("p", n.pitch);
        note->setProperty ("s", n.start);
        note->setProperty ("d", n.duration);
        note->setProperty ("v", n.velocity);
        list.add (juce::var (note));
    }

    auto* settings = new juce::DynamicObject();
    settings->setProperty ("part", "lead");
    settings->setProperty ("bpm", 128);

    auto* pattern = new juce::DynamicObject();
    pattern->setProperty ("name", "test");
    pattern->setProperty ("bars", bars);
    pattern->setProperty ("notes", list);

    auto* state = new juce::DynamicObject();
    state->setProperty ("v", 1);
    state->setProperty ("settings", juce::var (settings));
    state->setProperty ("pattern", juce::var (pattern));
    state->setProperty ("midiOut", midiOut);

    return juce::JSON::toString (juce::var (state), true);
}

/** The benchmarks' dense pattern: four-note chords on every 16th over 16 bars (1024 notes). */
inline std::vector<QuorvelProcessor::Note> denseChordPattern()
{
    std::vector<QuorvelProcessor::Note> notes;

    for (int step = 0; step < 16 * 16; ++step)
        for (const int interval : { 0, 3, 7, 10 })
            notes.push_back ({ 45 + (step * 5) % 12 + interval, step * 0.25, 0.2, 90 + step % 30 });

    return notes;
}
