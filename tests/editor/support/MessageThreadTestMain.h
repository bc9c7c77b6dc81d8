#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The tests run on a thread of their own while the process's main thread runs JUCE's message
// loop, as in a host. Work that belongs on the message thread goes through onMessageThread.

/** Runs fn on the message thread and waits for it to finish. */
void onMessageThread (std::function<void()> fn);

/** Lets the message thread run the messages already posted (and anything they post). */
void drainMessageThread (int rounds = 3);
