/*
 * Turns the published pattern into MIDI, block by block. processBlock clears both buffers, reads
 * the host's tempo and position, takes the pattern under patternLock and renders it outside the
 * lock. renderBlock collects the note events that fall in the block, sorts them by sample and
 * writes them out. noteIsOn carries the sounding pitches from one block to the next, so that
 * allNotesOff can end exactly those.
 */
#include "QuorvelProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int midiChannel = 1;

    // Pass numbers beyond this (or not finite, from an infinite tempo or position) cannot be
    // counted in 64 bits; such a block renders no notes.
    constexpr double maxPassIndex = 4.0e18;
}

bool QuorvelProcessor::compareBlockEvents (const BlockEvent& a, const BlockEvent& b) noexcept
{
    if (a.sampleOffset != b.sampleOffset)
        return a.sampleOffset < b.sampleOffset;

    // At the same sample, offs sort before ons, so a note that ends where the next of its pitch
    // begins does not cut that one off.
    return ! a.isNoteOn && b.isNoteOn;
}

bool QuorvelProcessor::isInBlock (double x, double blockStart, double blockEnd) noexcept
{
    // Half-open, so an event exactly on the edge between two blocks falls in the later one alone.
    return blockStart <= x && x < blockEnd;
}

int QuorvelProcessor::toSampleOffset (double x, double blockStart, double beatsPerSample, int numSamples) noexcept
{
    // Clamped as a double first: converting an out-of-range double to int is undefined.
    const auto offset = std::floor ((x - blockStart) / beatsPerSample);
    // At 120 BPM and 48000 Hz a sample is 1/24000 beat, so beat 4.0101 in a block from beat 4
    // gives 242.4 and offset 242.
    return (int) juce::jlimit (0.0, (double) juce::jmax (0, numSamples - 1), offset);
}

void QuorvelProcessor::prepareToPlay (double, int)
{
    wasPlaying = false;
    std::fill (std::begin (noteIsOn), std::end (noteIsOn), false);
}

// Called by the wrapper on the audio thread for every block: silence out, the pattern's MIDI out.
void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();
    midi.clear();
    const auto numSamples = buffer.getNumSamples();

    double tempo = 0.0;
    bool playing = false;
    juce::Optional<double> beatPosition;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            tempo = position->getBpm().orFallback (0.0);
            playing = position->getIsPlaying();
            beatPosition = position->getPpqPosition();
        }
    }

    hostBpm = tempo;
    hostPlaying = playing;

    const auto sampleRate = getSampleRate();
    const bool mayGenerate = playing && midiOutEnabled && tempo > 0.0 && beatPosition.hasValue() && sampleRate > 0.0;
    const Pattern* current = nullptr;
    bool generates = false, changed = false;

    {
        // The pattern and its changed flag are taken together, so a pattern that arrives
        // during this block is flushed for in the next one.
        const juce::SpinLock::ScopedLockType lock (patternLock);
        current = pattern.get();
        generates = mayGenerate && current != nullptr && ! current->notes.empty();

        if (generates)
        {
            // Taken only when this block can act on it; otherwise the flag stays set for the next
            // block that generates.
            changed = patternChanged.exchange (false);
            renderingPattern = current;
        }

        if (spareIsNewer)
        {
            // Swapping vectors exchanges their storage without allocating or freeing, so the audio
            // thread can do it under the lock.
            std::swap (blockEvents, spareBlockEvents);
            spareIsNewer = false;
        }
    }

    if (generates)
    {
        if (! wasPlaying || changed)
            allNotesOff (midi);

        wasPlaying = true;
        renderBlock (*current, *beatPosition, (tempo / 60.0) / sampleRate, numSamples, midi);

        const juce::SpinLock::ScopedLockType lock (patternLock);
        // From here publishPattern may let go of this pattern, so current must not be read
        // afterwards.
        renderingPattern = nullptr;
    }
    else
    {
        if (wasPlaying)
            allNotesOff (midi);

        wasPlaying = false;
    }
}

void QuorvelProcessor::allNotesOff (juce::MidiBuffer& midi)
{
    for (int pitch = 0; pitch < 128; ++pitch)
    {
        if (noteIsOn[pitch])
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, pitch), 0);

        noteIsOn[pitch] = false;
    }

    midi.addEvent (juce::MidiMessage::allNotesOff (midiChannel), 0);
}

void QuorvelProcessor::renderBlock (const Pattern& p, double blockStart, double beatsPerSample,
                                    int numSamples, juce::MidiBuffer& midi)
{
    // At least one beat, so the divisions below never divide by zero.
    const auto loop = juce::jmax (p.lengthBeats, 1.0);
    const auto blockEnd = numSamples * beatsPerSample + blockStart;
    // The pass before is included for notes that end on the loop's end: with a 16-beat loop and a
    // block from beat 32, pass 1 still owes its off at 16 + 16 = 32.
    const auto firstPass = std::floor (blockStart / loop) - 1.0;
    const auto lastPass = std::floor (blockEnd / loop);

    // Written as a negated test so that NaN, for which every < is false, also returns.
    if (! (std::abs (firstPass) < maxPassIndex && std::abs (lastPass) < maxPassIndex))
        return;

    blockEvents.clear();
    const auto last = (juce::int64) lastPass;

    for (auto k = (juce::int64) firstPass; k <= last; ++k)
    {
        const auto base = (double) k * loop;

        for (const auto& note : p.notes)
        {
            // A note never sounds past the end of its pass.
            const auto off = juce::jmin (loop, note.start + note.duration) + base;

            if (isInBlock (off, blockStart, blockEnd))
                blockEvents.push_back ({ toSampleOffset (off, blockStart, beatsPerSample, numSamples), false, note.pitch, 0 });

            const auto on = note.start + base;

            // The host position can be negative in a pre-roll; no note starts before beat 0.
            if (isInBlock (on, blockStart, blockEnd) && on >= 0.0)
                blockEvents.push_back ({ toSampleOffset (on, blockStart, beatsPerSample, numSamples), true, note.pitch, note.velocity });
        }
    }

    std::sort (blockEvents.begin(), blockEvents.end(), compareBlockEvents);

    for (const auto& event : blockEvents)
    {
        const auto q = juce::jlimit (0, 127, event.pitch);

        if (event.isNoteOn)
        {
            // A pitch that already sounds is ended before it starts again, so note-ons of one
            // pitch never stack up.
            if (noteIsOn[q])
                midi.addEvent (juce::MidiMessage::noteOff (midiChannel, q), event.sampleOffset);

            // A MIDI note-on with velocity 0 means note-off, hence the minimum of 1.
            const auto velocity = (juce::uint8) juce::jlimit (1, 127, event.velocity);
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, q, velocity), event.sampleOffset);
            noteIsOn[q] = true;
        }
        else if (noteIsOn[q])
        {
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, q), event.sampleOffset);
            noteIsOn[q] = false;
        }
    }
}
