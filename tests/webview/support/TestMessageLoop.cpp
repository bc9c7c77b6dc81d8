/*
 * Lets a worker thread pass work to JUCE's message loop and block until it has run; the worker
 * ends the loop.
 */
#include "TestMessageLoop.h"

#include "QuorvelBrowserComponent.h"

#include <chrono>
#include <iostream>
#include <thread>

void onMessageThread (std::function<void()> fn)
{
    // Posting and then waiting on this same thread would block the loop that has to run fn.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        fn();
        return;
    }

    juce::WaitableEvent done;
    // Capturing locals by reference holds only because the wait below has no timeout.
    juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
    done.wait (-1);
}

void drainMessageThread (int rounds)
{
    for (int i = 0; i < rounds; ++i)
        onMessageThread ([] {});
}

bool waitForClosedViews()
{
    for (int i = 0; i < 500; ++i)
    {
        bool waiting = false;
        onMessageThread ([&] { waiting = QuorvelBrowserComponent::closedViewsAreWaiting(); });

        if (! waiting)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}

void runMessageLoopWhile (std::function<void()> work)
{
    std::thread worker ([&]
    {
        work();
        // This needs the loop still running, since each check is a callback on it, so it comes
        // before the stop.
        waitForClosedViews();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
}

void runStdinCommands (std::function<void (const std::string& line)> handle)
{
    runMessageLoopWhile ([&]
    {
        std::string line;

        while (std::getline (std::cin, line))
            onMessageThread ([&] { handle (line); });
    });
}
