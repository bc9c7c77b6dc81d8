// The MIDI that processBlock writes for a host transport, block by block.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Note = QuorvelProcessor::Note;
    using Lines = std::vector<std::string>;

    // At 48 kHz this tempo makes one sample exactly 2^-14 beats, so block edges fall on exact beats.
    constexpr double exactBpm = 175.78125;
    // One sample in beats at exactBpm: 175.78125 / 60 / 48000 = 1 / 16384. A beat is thus 16384
    // samples, and a position such as 4.0 - 256 * S puts beat 4 at sample 256 of its block.
    constexpr double S = 1.0 / 16384.0;

    // One block and the exact lines it must give, in order.
    struct Step
    {
        double ppq;
        int samples;
        Lines expected;
        // When false, the block runs through ProcessorRig::stop, which leaves the head's position
        // as it was, so the step's ppq is not used.
        bool playing = true;
        // Runs between the previous block and this one, as a change from the page would arrive.
        std::function<void (QuorvelProcessor&)> before = {};
    };

    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        int bars;
        double bpm;
        std::vector<Step> steps;
        // Replaces the usual applyUiState call, so notes and bars are ignored when it is set. It
        // allows patterns that bars cannot express, such as a loop of half a beat.
        std::function<void (QuorvelProcessor&)> setup = {};
    };

    // Makes one string of a block's lines, so a failed comparison shows the whole block and a
    // wrong order counts as a difference.
    std::string joined (const Lines& lines)
    {
        std::string s;

        for (const auto& l : lines)
            s += l + "; ";

        return s;
    }

    // All steps of a case share one rig, because sounding notes and a pending flush carry over
    // from block to block. Steps can therefore not be reordered or removed without changing what
    // later ones expect.
    void runCase (const Case& c)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;

        if (c.setup)
            c.setup (rig.processor);
        else
            rig.processor.applyUiState (makeUiState (c.notes, c.bars));

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE ("step " + std::to_string (i));

            if (step.before)
                step.before (rig.processor);

            const auto out = step.playing ? rig.play (c.bpm, step.ppq, step.samples) : rig.stop (step.samples);
            EXPECT_EQ (joined (out), joined (step.expected));
        }
    }

    const std::vector<Note> oneNote { { 60, 0.0, 1.0, 100 } };
    // The returned function holds its own copies of the arguments, so it can run long after this
    // call. Applying the same notes again still counts as a change: the table expects a flush for
    // it.
    auto applyAgain (std::vector<Note> notes, int bars, bool midiOut = true)
    {
        return [=] (QuorvelProcessor& p) { p.applyUiState (makeUiState (notes, bars, midiOut)); };
    }
}

// The first generating block opens with "@0 allOff" in every case, since a newly applied pattern
// asks for one flush. After that an allOff is expected only on a stop, a start or a change.
TEST (ProcessorRendering, TransportTable)
{
    // Offsets follow from the positions. In the floor case the note starts 100.5 samples into its
    // block and is sent at 100; its off, a quarter beat later, falls at 100 again. In the last
    // case the note at 0.25 gives 0.25 * 16384 = 4096, and its end at 0.35 gives 5734.4, sent at
    // 5734. The next on comes at 20480, one full beat later and not half a beat, because the
    // published length of 0.5 is played as 1.
    const std::vector<Case> cases {
        { "first generating block at 120 BPM, 48 kHz, 512 samples", oneNote, 4, 120.0,
          { { 0.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 512.0 / 24000.0, 512, {} } } },

        { "a note-on is sent at the floor of its offset; the block end belongs to the next block",
          { { 60, 0.5 + 100.5 * S, 0.25, 100 }, { 62, 1.0, 0.5, 90 } }, 4, exactBpm,
          { { 0.5, 512, { "@0 allOff", "@100 on 60 100" } },
            { 0.75, 512, { "@100 off 60" } },
            { 1.0 - 512 * S, 512, {} },
            { 1.0, 512, { "@0 on 62 90" } } } },

        { "loop end: the ending note's off comes before the new pass's on, with no extra off",
          { { 60, 3.0, 5.0, 100 }, { 60, 0.0, 1.0, 80 } }, 1, exactBpm,
          { { 3.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 4.0 - 256 * S, 512, { "@256 off 60", "@256 on 60 80" } } } },

        { "zero duration: only the on on the first pass, then struck again on each later pass",
          { { 60, 0.0, 0.0, 100 } }, 1, exactBpm,
          { { 0.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 512 * S, 512, {} },
            { 4.0, 512, { "@0 off 60", "@0 on 60 100" } },
            { 8.0 - 10 * S, 512, { "@10 off 60", "@10 on 60 100" } } } },

        { "same pitch overlapping: the second on ends the first, its own off is dropped",
          { { 60, 0.0, 2.0, 100 }, { 60, 1.0, 2.0, 90 } }, 2, exactBpm,
          { { 0.0, 65536, { "@0 allOff", "@0 on 60 100", "@16384 off 60", "@16384 on 60 90", "@32768 off 60" } } } },

        { "pitch and velocity clamped when sent",
          { { 130, 0.0, 1.0, 0 }, { -3, 0.25, 1.0, 300 } }, 4, exactBpm,
          { { 0.0, 8192, { "@0 allOff", "@0 on 127 1", "@4096 on 0 127" } },
            { 1.0, 8192, { "@0 off 127", "@4096 off 0" } } } },

        { "stop flushes the sounding notes, start flushes once",
          { { 60, 0.0, 1.0, 100 }, { 64, 0.5, 2.0, 100 } }, 4, exactBpm,
          { { 0.0, 8193, { "@0 allOff", "@0 on 60 100", "@8192 on 64 100" } },
            { 0.0, 512, { "@0 off 60", "@0 off 64", "@0 allOff" }, false },
            { 0.0, 512, {}, false },
            { 2.0, 512, { "@0 allOff" } },
            { 2.0 + 512 * S, 512, {} } } },

        { "any change while playing ends the sounding notes at the next block's start",
          oneNote, 4, exactBpm,
          { { 0.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 512 * S, 512, { "@0 off 60", "@0 allOff" }, true, applyAgain (oneNote, 4) },
            { 1024 * S, 512, {} },
            { 4.0, 512, { "@0 allOff", "@0 on 60 100" }, true, applyAgain ({ { 60, 4.0, 1.0, 100 } }, 4) },
            { 4.0 + 512 * S, 512, {} } } },

        { "a pattern published while stopped: one flush at the first generating block only",
          oneNote, 4, exactBpm,
          { { 0.0, 512, {}, false },
            { 0.0, 512, {}, false, applyAgain (oneNote, 4) },
            { 1.0, 512, { "@0 allOff" } },
            { 1.0 + 512 * S, 512, {} } } },

        { "midiOut switched off while playing ends everything, then silence",
          oneNote, 4, exactBpm,
          { { 0.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 512 * S, 512, { "@0 off 60", "@0 allOff" }, true, applyAgain (oneNote, 4, false) },
            { 0.0, 512, {} },
            { 0.0, 512, { "@0 allOff", "@0 on 60 100" }, true, applyAgain (oneNote, 4, true) } } },

        { "negative positions (count-in): no note-on before beat 0",
          { { 60, 0.0, 1.0, 100 }, { 62, 4.0 - 100 * S, 0.5, 100 } }, 1, exactBpm,
          { { -1.0, 512, { "@0 allOff" } },
            { -256 * S, 512, { "@256 on 60 100" } } } },

        { "a seek while playing sends nothing special",
          { { 60, 0.0, 2.0, 100 } }, 4, exactBpm,
          { { 0.0, 512, { "@0 allOff", "@0 on 60 100" } },
            { 9.0, 512, {} },
            { 16.0, 512, { "@0 off 60", "@0 on 60 100" } } } },

        { "0-sample blocks send no notes but still flush",
          oneNote, 4, exactBpm,
          { { 0.0, 0, { "@0 allOff" } },
            { 0.0, 512, { "@0 on 60 100" } },
            { 512 * S, 0, { "@0 off 60", "@0 allOff" }, false },
            { 0.0, 0, {}, false } } },

        { "a loop shorter than one beat repeats every beat", {}, 0, exactBpm,
          { { 0.0, 32768, { "@0 allOff", "@4096 on 60 100", "@5734 off 60", "@20480 on 60 100", "@22118 off 60" } } },
          [] (QuorvelProcessor& p) { QuorvelProcessorInspector::publishPattern (p, { { 60, 0.25, 0.1, 100 } }, 0.5); } },
    };

    for (const auto& c : cases)
        runCase (c);
}

TEST (ProcessorRendering, NothingIsSentWithoutAUsableTransport)
{
    // The change a case makes to a working rig, and the tempo and play state the processor must
    // still report afterwards.
    struct Case
    {
        const char* name;
        std::function<void (ProcessorRig&)> arrange;
        double expectedBpm;
        bool expectedPlaying;
    };

    // Each case spoils one thing and leaves the rest usable. A missing tempo is reported as 0,
    // while an infinite one is passed on as it came.
    const std::vector<Case> cases {
        { "no tempo", [] (ProcessorRig& r) { r.head.bpm.reset(); }, 0.0, true },
        { "zero tempo", [] (ProcessorRig& r) { r.head.bpm = 0.0; }, 0.0, true },
        { "no beat position", [] (ProcessorRig& r) { r.head.ppq.reset(); }, 120.0, true },
        { "not playing", [] (ProcessorRig& r) { r.head.playing = false; }, 120.0, false },
        { "no position", [] (ProcessorRig& r) { r.head.hasPosition = false; }, 0.0, false },
        { "no play head", [] (ProcessorRig& r) { r.processor.setPlayHead (nullptr); }, 0.0, false },
        { "sample rate 0", [] (ProcessorRig& r) { r.processor.setRateAndBufferSizeDetails (0.0, 512); }, 120.0, true },
        { "midiOut off", [] (ProcessorRig& r) { r.processor.applyUiState (makeUiState (oneNote, 4, false)); }, 120.0, true },
        { "empty pattern", [] (ProcessorRig& r) { r.processor.applyUiState (makeUiState ({}, 4)); }, 120.0, true },
        { "infinite tempo", [] (ProcessorRig& r) { r.head.bpm = std::numeric_limits<double>::infinity(); },
          std::numeric_limits<double>::infinity(), true },
        { "position not a number", [] (ProcessorRig& r) { r.head.ppq = std::numeric_limits<double>::quiet_NaN(); }, 120.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;
        // Without the case's change this would sound a note in the first block: note 60 lies on
        // beat 0, where the transport stands. The change has to come after these lines, or they
        // would undo it.
        rig.processor.applyUiState (makeUiState (oneNote, 4));
        rig.head.playing = true;
        rig.head.bpm = 120.0;
        rig.head.ppq = 0.0;
        c.arrange (rig);

        for (int block = 0; block < 3; ++block)
        {
            // Uses run and not play, which would overwrite the tempo, position and play state the
            // case has just arranged.
            const auto out = rig.run (512);

            // Blocks whose transport cannot be counted still flush as generating blocks do.
            if (std::string (c.name) == "infinite tempo" || std::string (c.name) == "position not a number")
                EXPECT_EQ (joined (out), block == 0 ? "@0 allOff; " : "");
            else
                EXPECT_EQ (joined (out), "");
        }

        // The figures for the page are updated even in blocks that send no notes.
        EXPECT_EQ (rig.processor.hostBpm.load(), c.expectedBpm);
        EXPECT_EQ (rig.processor.hostPlaying.load(), c.expectedPlaying);
    }
}

TEST (ProcessorRendering, HostTempoAndPlayStateFollowEveryBlock)
{
    ProcessorRig rig;
    rig.play (133.0, 0.0, 64);
    EXPECT_EQ (rig.processor.hostBpm.load(), 133.0);
    EXPECT_TRUE (rig.processor.hostPlaying.load());
    // Set by hand because stop changes only the playing flag. The new tempo must be reported
    // although the transport no longer runs.
    rig.head.bpm = 90.5;
    rig.stop (64);
    EXPECT_EQ (rig.processor.hostBpm.load(), 90.5);
    EXPECT_FALSE (rig.processor.hostPlaying.load());
}

TEST (ProcessorRendering, OutputIsSilentAndIncomingMidiIsDropped)
{
    ProcessorRig rig;
    // At 120 BPM the note at beat 0.5 is 12000 samples away, far beyond this block of 256, so the
    // flush is the only output to expect.
    rig.processor.applyUiState (makeUiState ({ { 60, 0.5, 1.0, 100 } }, 4));
    rig.head.playing = true;
    rig.head.bpm = 120.0;
    rig.head.ppq = 0.0;

    // Filled with 0.5 below, so the block is silent only if processBlock clears it.
    juce::AudioBuffer<float> buffer (2, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, 0.5f);

    juce::MidiBuffer midi;
    // Both events would show up in describeMidi if they were passed through, the note-on as "@3 on
    // 40 99" and the controller as an unknown message at 10.
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 99), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 10);

    rig.processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (joined (describeMidi (midi)), "@0 allOff; ");
}

// The same timeline cut into blocks of any size gives the same MIDI at the same samples.
TEST (ProcessorRendering, BlockSizeDoesNotChangeTheTimeline)
{
    // Chosen to put state across block edges: the two notes on pitch 60 overlap, 64 has no
    // duration, and 67 starts at 3.5 and lasts two beats, so it ends at 1.5 in the next pass of
    // the four-beat loop.
    const std::vector<Note> notes {
        { 60, 0.0, 0.5, 100 }, { 62, 0.3, 1.2, 90 }, { 64, 1.1, 0.0, 80 },
        { 60, 0.4, 0.3, 70 }, { 67, 3.5, 2.0, 60 }, { 69, 2.123, 0.777, 50 },
    };
    const int total = 3 * 4 * 16384; // three loops of one bar

    // Plays all of total on a fresh rig, with blockSize giving the length of the block with index
    // i, and returns the lines with positions counted from the start of the timeline.
    auto timeline = [&] (const std::function<int (int)>& blockSize)
    {
        ProcessorRig rig;
        rig.processor.applyUiState (makeUiState (notes, 1));
        Lines all;

        // S is a power of two, so at * S is exact and the block positions add no rounding error of
        // their own.
        for (int at = 0, i = 0; at < total; ++i)
        {
            // Cuts the last block short so that every run covers the same samples, whatever the
            // sizes add up to.
            const auto n = std::min (blockSize (i), total - at);

            for (const auto& line : rig.play (exactBpm, at * S, n))
            {
                // Turns the block's offset into one on the timeline: "@12 on 60 100" from a block
                // that starts at 512 becomes "@524 on 60 100".
                const auto space = line.find (' ');
                all.push_back ("@" + std::to_string (at + std::stoi (line.substr (1, space - 1))) + line.substr (space));
            }

            at += n;
        }

        return all;
    };

    // One block for the whole timeline has no inner edges, so it shows what the others must match.
    const auto reference = timeline ([&] (int) { return total; });
    // Without this, two empty timelines would compare as equal and the test would pass for
    // nothing.
    ASSERT_GT (reference.size(), 30u);
    ASSERT_EQ (reference.front(), "@0 allOff");

    // Size 1 puts a block edge at every sample, and so at every event.
    for (const int size : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (size);
        EXPECT_EQ (joined (timeline ([=] (int) { return size; })), joined (reference));
    }

    SCOPED_TRACE ("variable");
    // The sizes repeat after nine blocks and include an empty one. That block does not move the
    // position on, but the index still advances, so the loop ends.
    EXPECT_EQ (joined (timeline ([] (int i) { return std::vector<int> { 1, 7, 480, 0, 1023, 64, 2, 4096, 333 }[(size_t) i % 9]; })),
               joined (reference));
}
