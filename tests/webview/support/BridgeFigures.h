#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <vector>

// The figures the bridge's tests and benchmark report: times and the process's own memory.
namespace BridgeFigures
{
using Clock = std::chrono::steady_clock;

inline double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The value below which the fraction p of the figures lie (1.0: the largest); 0 for none.
inline double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;

    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, (size_t) ((double) v.size() * p))];
}

// The process's figure from /proc/self/status, in KB (RssAnon: heap and other private memory).
inline long statusKb (const char* key)
{
    juce::StringArray lines;
    juce::File ("/proc/self/status").readLines (lines);

    for (const auto& line : lines)
        if (line.startsWith (juce::String (key) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}
} // namespace BridgeFigures
