/*
 * Keeps a queue of numbered events for each served page. formatEvent and push put an event in;
 * eventsAsJson only reads, so the event stays until dropUpTo hears that the page has it, and a
 * lost answer can be sent again. push and dropUpTo keep queuedBytes equal to the queue's text,
 * which admitEmit measures.
 */
#include "QuorvelBridgePages.h"
#include "QuorvelBridgeJson.h"
#include "QuorvelBridgeRandom.h"

std::string QuorvelBridgePages::add (Clock::time_point now)
{
    for (auto it = pages.begin(); it != pages.end();)
    {
        // A page with a waiting poll is kept however old lastSeen is.
        if (it->second.pollsWaiting == 0 && now - it->second.lastSeen > idleLimit)
            it = pages.erase (it);
        else
            ++it;
    }

    auto id = makeQuorvelRandomHex (16);

    if (id.empty() || pages.count (id) > 0)
        return {};

    pages[id].lastSeen = now;
    return id;
}

// The pointer stays good while other pages come and go, until add erases this one.
QuorvelBridgePages::Page* QuorvelBridgePages::find (const std::string& id)
{
    const auto found = pages.find (id);
    return found != pages.end() ? &found->second : nullptr;
}

std::string QuorvelBridgePages::formatEvent (const juce::String& eventId, const juce::var& payload)
{
    std::string tail = ",\"eventId\":";
    appendQuorvelJson (tail, eventId);
    tail += ",\"payload\":";
    appendQuorvelJson (tail, payload);
    tail += '}';
    return tail;
}

QuorvelBridgePages::Emit QuorvelBridgePages::admitEmit (const Page& page, juce::int64 batch, size_t maxQueuedBytes)
{
    // This test comes first, so a resent batch is answered even when the queue is full. With
    // lastBatch 7, batch 7 has run and 8 goes on; a negative number skips the test.
    if (batch >= 0 && batch <= page.lastBatch)
        return Emit::alreadyRun;

    return page.queuedBytes >= maxQueuedBytes ? Emit::refusedUntilPolled : Emit::run;
}

void QuorvelBridgePages::push (Page& page, const std::string& tail)
{
    const auto id = page.nextEventId++;
    auto event = "{\"id\":" + std::to_string (id) + tail;
    // The size is taken before the move empties event.
    page.queuedBytes += event.size();
    page.events.emplace_back (id, std::move (event));
}

void QuorvelBridgePages::dropUpTo (Page& page, juce::int64 after)
{
    while (! page.events.empty() && page.events.front().first <= after)
    {
        page.queuedBytes -= page.events.front().second.size();
        page.events.pop_front();
    }
}

std::string QuorvelBridgePages::eventsAsJson (const Page& page)
{
    std::string body = "[";

    for (const auto& event : page.events)
    {
        if (body.size() > 1)
            body += ',';

        body += event.second;
    }

    return body + "]";
}
