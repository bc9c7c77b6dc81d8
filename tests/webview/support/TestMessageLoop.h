#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

// Test programs run their work on a thread of their own while the process's main thread runs
// JUCE's message loop, as in a host. Work that belongs on the message thread goes through
// onMessageThread.

/** Runs fn on the message thread and waits for it to finish. */
void onMessageThread (std::function<void()> fn);

/** Lets the message thread run the messages already posted (and anything they post). */
void drainMessageThread (int rounds = 3);

/** Lets the message loop turn until closed browser views have gone (they go once their
    reader has stopped), up to 10 s. Called from a thread other than the message thread;
    false when some are still waiting. */
bool waitForClosedViews();

/** Runs the message loop on the calling (main) thread while work runs on a thread of its own.
    Returns once work has returned and the loop has let closed browser views go, as a
    program does before it quits. */
void runMessageLoopWhile (std::function<void()> work);

/** For test hosts driven by a script: runs the message loop and hands every line read from
    stdin to handle, on the message thread, one after the other. Returns when stdin closes. */
void runStdinCommands (std::function<void (const std::string& line)> handle);
