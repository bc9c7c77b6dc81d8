/*
 * Gives a program a turning JUCE message loop on the calling thread while its real work runs on a
 * worker. The work enters the message thread through onMessageThread, one blocking call at a time.
 * When it returns, the worker waits for closed views to go, up to 500 checks 20 ms apart, and then
 * stops the loop.
 */
#include "TestMessageLoop.h"

#include "QuorvelBrowserComponent.h"

#include <chrono>
#include <iostream>
#include <thread>

void onMessageThread (std::function<void()> fn)
{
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

void runMessageLoopWhile (std::function<void()> work)
{
    std::thread worker ([&]
    {
        work();

        // Closed views go from the message loop once their reader has stopped; let it turn
        // until they have.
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
    worker.join();
}

void runStdinCommands (std::function<void (const std::string& line)> handle)
{
    runMessageLoopWhile ([&]
    {
        std::string line;

        // Reading blocks the worker and not the message loop. Each line is handled to its end
        // before the next is read, so commands keep their order, and end of input ends the work.
        while (std::getline (std::cin, line))
            onMessageThread ([&] { handle (line); });
    });
}
