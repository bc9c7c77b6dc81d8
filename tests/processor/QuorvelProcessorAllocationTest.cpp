// The audio thread's steady state makes no heap allocation, also right after a larger pattern
// arrives. Its own executable: it replaces the global allocator to count.

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double bpm = 128.0;

    /** Plays the transport on from ppq for the given number of blocks; returns the ppq reached. */
    double playOn (ProcessorRig& rig, double ppq, int blockSize, int blocks, size_t& midiEvents)
    {
        const auto beatsPerBlock = blockSize * (bpm / 60.0) / sampleRate;

        for (int i = 0; i < blocks; ++i, ppq += beatsPerBlock)
        {
            rig.head.ppq = ppq;
            rig.processor.processBlock (rig.buffer, rig.midi);
            midiEvents += (size_t) rig.midi.getNumEvents();
        }

        return ppq;
    }

    int blocksPerLoop (int blockSize) { return (int) (64.0 / (blockSize * (bpm / 60.0) / sampleRate)) + 1; }
}

TEST (ProcessorAllocations, SteadyStateBlocksAllocateNothing)
{
    for (const int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorRig rig (sampleRate, blockSize);
        rig.buffer.setSize (2, blockSize);
        rig.head.playing = true;
        rig.head.bpm = bpm;
        rig.processor.applyUiState (makeUiState (denseChordPattern(), 16));

        size_t events = 0;
        auto ppq = playOn (rig, 0.0, blockSize, blocksPerLoop (blockSize), events);

        events = 0;
        AllocationCounter::Scope counting;
        playOn (rig, ppq, blockSize, blocksPerLoop (blockSize), events);
        EXPECT_EQ (counting.count(), 0u);
        EXPECT_GT (events, 2000u); // the loop's 1024 note-ons and their note-offs
    }
}

TEST (ProcessorAllocations, ALargerPatternArrivesWithTheListItNeeds)
{
    ProcessorRig rig (sampleRate, 512);
    rig.head.playing = true;
    rig.head.bpm = bpm;
    rig.processor.applyUiState (makeUiState ({ { 60, 0.0, 1.0, 100 } }, 16));
    // The MIDI buffer is the wrapper's; it keeps its storage from block to block.
    rig.midi.ensureSize (1 << 20);

    size_t events = 0;
    auto ppq = playOn (rig, 0.0, 512, 200, events);

    // Every note of the new pattern starts on the same beat, so one block renders all 4096 events.
    std::vector<QuorvelProcessor::Note> pile (2048, { 64, 0.0, 0.0, 100 });
    rig.processor.applyUiState (makeUiState (pile, 16));
    ppq = std::ceil (ppq / 64.0) * 64.0 - 256 * (bpm / 60.0) / sampleRate;

    AllocationCounter::Scope counting;
    events = 0;
    playOn (rig, ppq, 512, 4, events);
    EXPECT_EQ (counting.count(), 0u);
    EXPECT_GT (events, 2u);
}

TEST (ProcessorAllocations, CounterSeesAllocations)
{
    AllocationCounter::Scope counting;
    auto* fromNew = new std::vector<int> (100);
    juce::HeapBlock<char> fromMalloc (1000);
    fromMalloc[999] = 1;
    EXPECT_GE (counting.count(), 3u);
    delete fromNew;
}
