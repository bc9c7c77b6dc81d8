#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>

/** The copies of the page that a bridge server has served, each with the answers waiting for
    its long poll. Not thread-safe: the server holds its lock around every use.
*/
class QuorvelBridgePages
{
public:
    using Clock = std::chrono::steady_clock;

    struct Page
    {
        juce::int64 nextEventId = 1;
        std::deque<std::pair<juce::int64, std::string>> events;  // id, the event as JSON
        size_t queuedBytes = 0;
        juce::int64 lastBatch = 0;   // the highest batch number run so far
        Clock::time_point lastSeen;
        int pollsWaiting = 0;
    };

    /** A page that has not polled for this long, with no poll waiting, is forgotten. */
    static constexpr auto idleLimit = std::chrono::minutes (2);

    /** Registers a new copy of the page and forgets idle ones. Its id is 128 bits from the OS's
        secure random source, as hex: one page's queue is reachable only by the page that was
        given its id. Empty when no random bytes could be had.
    */
    std::string add (Clock::time_point now);

    Page* find (const std::string& id);

    /** Queues an event; tail is its JSON after the id ("," onwards, closing brace included). */
    static void push (Page& page, const std::string& tail);

    /** Forgets the events the page has seen: those numbered up to and including after. */
    static void dropUpTo (Page& page, juce::int64 after);

    /** The queued events as one JSON array, oldest first. */
    static std::string eventsAsJson (const Page& page);

private:
    std::map<std::string, Page> pages;
};
