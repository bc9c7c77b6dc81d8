// processBlock with a dense pattern while the host plays, and applyUiState of that pattern's text.
// Each processBlock run also counts the heap allocations its timed blocks made.

#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double bpm = 128.0;

    void processBlockDense (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        ProcessorRig rig (sampleRate, blockSize);
        rig.buffer.setSize (2, blockSize);
        rig.head.playing = true;
        rig.head.bpm = bpm;
        rig.processor.applyUiState (makeUiState (denseChordPattern(), 16));

        const auto beatsPerBlock = blockSize * (bpm / 60.0) / sampleRate;
        double ppq = 0.0;

        // One whole 16-bar loop first, so that every buffer has reached its working size.
        for (; ppq < 64.0; ppq += beatsPerBlock)
        {
            rig.head.ppq = ppq;
            rig.processor.processBlock (rig.buffer, rig.midi);
        }

        size_t events = 0;
        AllocationCounter::Scope counting;

        for (auto _ : state)
        {
            rig.head.ppq = ppq;
            rig.processor.processBlock (rig.buffer, rig.midi);
            events += (size_t) rig.midi.getNumEvents();
            ppq += beatsPerBlock;
        }

        const auto blocks = (double) state.iterations();
        state.counters["allocs/block"] = (double) counting.count() / blocks;
        state.counters["events/block"] = (double) events / blocks;
    }

    void applyUiStateDense (benchmark::State& state)
    {
        QuorvelProcessor processor;
        const auto text = makeUiState (denseChordPattern(), 16);

        for (auto _ : state)
            processor.applyUiState (text);

        state.counters["notes"] = (double) denseChordPattern().size();
        state.counters["textBytes"] = (double) text.getNumBytesAsUTF8();
    }
}

BENCHMARK (processBlockDense)->Arg (512)->Arg (64)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (applyUiStateDense)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

BENCHMARK_MAIN();
