#pragma once

// How the fuzzer reads one input: the first byte picks what the rest is and how the host plays;
// the rest is a state chunk for setStateInformation or a UI-state text for applyUiState.

#include <cstdint>

namespace FuzzInput
{
    constexpr std::uint8_t asChunk = 0x00;
    constexpr std::uint8_t asText = 0x01;

    inline bool isText (std::uint8_t control) { return (control & 0x01) != 0; }
    inline bool playing (std::uint8_t control) { return (control & 0x02) == 0; }
    constexpr int blockSizes[] { 512, 64, 1, 0, 4096, 512, 333, 2048 };
    constexpr double tempos[] { 120.0, 175.78125, 60.0, 999.0 };

    inline int blockSize (std::uint8_t control) { return blockSizes[(control >> 2) & 7]; }
    inline double bpm (std::uint8_t control) { return tempos[(control >> 5) & 3]; }
    inline double startBeat (std::uint8_t control) { return (control & 0x80) != 0 ? -1.0 : 62.0; }
}
