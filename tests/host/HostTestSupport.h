#pragma once

#include "QuorvelTestHost.h"

#include <gtest/gtest.h>

// A tempo at which one beat lasts exactly 16384 samples at the given rate: beat positions
// and beats per sample are then exact binary fractions, so every event falls on a known
// sample whatever the block size.
inline double exactTempo (double sampleRate, double samplesPerBeat = 16384.0)
{
    return sampleRate * 60.0 / samplesPerBeat;
}

constexpr juce::int64 samplesPerBeat = 16384;

inline juce::int64 beats (double b) { return (juce::int64) (b * (double) samplesPerBeat); }

// One bar holding what a host run must get right: a note ending on the next one's start,
// a pitch and velocity out of range (sent as 127/127 and 0/50), a velocity of 0 (sent as 1)
// and a note running past the loop end (ended at the loop end, before the next pass starts).
inline juce::String patternA()
{
    return makeUiStateText (R"([{"p":60,"s":0,"d":1,"v":100},{"p":64,"s":1.5,"d":0.5,"v":90},)"
                            R"({"p":130,"s":2,"d":0.25,"v":300},{"p":67,"s":3,"d":2,"v":0},)"
                            R"({"p":-3,"s":2.5,"d":0.25,"v":50}])", 1);
}

// The events of pattern A's pass k, in beats from the pattern's start, as describeMidi
// words them; the loop-end note-off of pitch 67 belongs to the next pass's start.
struct BeatEvent { double beat; const char* text; };

inline std::vector<BeatEvent> patternAPass()
{
    return { { 0.0, "on 60 100" }, { 1.0, "off 60" }, { 1.5, "on 64 90" }, { 2.0, "off 64" },
             { 2.0, "on 127 127" }, { 2.25, "off 127" }, { 2.5, "on 0 50" }, { 2.75, "off 0" },
             { 3.0, "on 67 1" } };
}

// Adds "<sample> <text>" lines.
struct Expected
{
    std::vector<juce::String> lines;

    Expected& at (juce::int64 sample, const char* text)
    {
        lines.push_back (juce::String (sample) + " " + text);
        return *this;
    }
};

// Loads one instance through the VST3 host or fails the test.
inline std::unique_ptr<juce::AudioPluginInstance> loadQuorvel (QuorvelTestHost& host, double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = host.createInstance (sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

inline void restoreUiState (juce::AudioPluginInstance& plugin, const juce::String& uiStateText)
{
    QuorvelTestHost::setComponentState (plugin, makeQuorvelStateChunk (uiStateText));
}

namespace juce
{
    // Chunks print as text with their binary bytes escaped, so a failure shows what differs.
    inline void PrintTo (const MemoryBlock& block, std::ostream* os)
    {
        String text;

        for (size_t i = 0; i < block.getSize(); ++i)
        {
            const auto c = (uint8) block[i];
            text << (c >= 32 && c < 127 && c != '\\' ? String::charToString ((juce_wchar) c)
                                                      : "\\x" + String::toHexString ((int) c).paddedLeft ('0', 2));
        }

        *os << block.getSize() << " bytes \"" << text.toStdString() << "\"";
    }

    inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
}
