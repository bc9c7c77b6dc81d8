/*
 * Runs the GoogleTest suite on a second thread while the main thread turns JUCE's message loop.
 * Tests reach the message thread through onMessageThread, which posts the work and blocks until it
 * is done. Once the tests end, the test thread waits a bounded time for closed views, then stops
 * the loop so that main can join it and return the result.
 */
#include "MessageThreadTestMain.h"

#include "QuorvelBrowserComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

void onMessageThread (std::function<void()> fn)
{
    // Posting and then waiting from the message thread itself would block the very thread that has
    // to run the callback.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        fn();
        return;
    }

    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
    done.wait (-1);
}

void drainMessageThread (int rounds)
{
    for (int i = 0; i < rounds; ++i)
        onMessageThread ([] {});
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    int result = 1;
    std::thread tests ([&]
    {
        result = RUN_ALL_TESTS();

        // Closed views go from the message loop once their helper is quiet; let it turn
        // until they have, as a program does before it quits.
        for (int i = 0; i < 500; ++i)
        {
            bool waiting = false;
            onMessageThread ([&] { waiting = QuorvelBrowserComponent::closedViewsAreWaiting(); });

            if (! waiting)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tests.join();
    return result;
}
