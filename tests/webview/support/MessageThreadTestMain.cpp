// The main of the editor's GoogleTest programs: the tests run beside JUCE's message loop.
#include "TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <csignal>

int main (int argc, char** argv)
{
    // The tests' clients write to connections that a server closes under them.
    std::signal (SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    int result = 1;
    runMessageLoopWhile ([&] { result = RUN_ALL_TESTS(); });
    return result;
}
