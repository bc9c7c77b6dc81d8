#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>

/** The page registry of a bridge server: the copies of the page it has served, each with the
    events (answers) queued for its long poll, which takes them in order and tells with its next
    poll which it has seen. Not thread-safe: the server holds its lock around every use.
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

    /** An event's JSON after its id ("," onwards, closing brace included), for push. Made
        outside the server's lock: a large answer takes a while to write.
    */
    static std::string formatEvent (const juce::String& eventId, const juce::var& payload);

    /** Queues an event whose JSON formatEvent made, and numbers it. */
    static void push (Page& page, const std::string& tail);

    /** What becomes of an emit to a page: it runs; it is answered without running (its batch
        number has run already: the page sent it again because the answer was lost); or it is
        refused while the page has maxQueuedBytes of answers it has not fetched.
    */
    enum class Emit { run, alreadyRun, refusedUntilPolled };
    static Emit admitEmit (const Page& page, juce::int64 batch, size_t maxQueuedBytes);

    /** Forgets the events the page has seen: those numbered up to and including after. */
    static void dropUpTo (Page& page, juce::int64 after);

    /** The queued events as one JSON array, oldest first. */
    static std::string eventsAsJson (const Page& page);

private:
    std::map<std::string, Page> pages;
};
