#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The test thread is the host's message thread: VST3 components are created, their state
// is set and they are released there, as a DAW does it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
