/*
 * Plays the web page against a running bridge server, so that tests can check the server without a
 * browser. A test builds it from the server's root address, calls loadPage for a page number, then
 * hands that number to call. A call posts one invoke event and long-polls until the completion
 * with its own id arrives. The id counter and the last event seen live in the client and carry
 * over from one call to the next.
 */
#pragma once

#include "QuorvelBridgeServer.h"

#include <httplib.h>

// Speaks the page's side of the bridge over real HTTP, as the bridge script does.
struct BridgeTestClient
{
    explicit BridgeTestClient (const juce::String& root)
    {
        const auto url = root.fromFirstOccurrenceOf ("http://", false, false);
        host = url.upToFirstOccurrenceOf (":", false, false).toStdString();
        port = url.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf ("/", false, false).getIntValue();
        base = "/" + url.fromFirstOccurrenceOf ("/", false, false).toStdString();  // "/TOKEN/"
    }

    httplib::Client client() const
    {
        // The read timeout has to outlast the time the server holds a long poll open with nothing
        // to send.
        httplib::Client c (host, port);
        c.set_read_timeout (30, 0);
        return c;
    }

    // Loads the page and returns the page number its bridge script was given (-1 when none).
    juce::int64 loadPage (std::string* htmlOut = nullptr) const
    {
        auto c = client();
        auto res = c.Get (base);

        if (! res || res->status != 200)
            return -1;

        if (htmlOut != nullptr)
            *htmlOut = res->body;

        const juce::String html (res->body);
        // The number is read up to the first character that is not a digit, so the script text
        // after it does no harm.
        return html.fromFirstOccurrenceOf ("page = ", false, false).getLargeIntValue();
    }

    int invoke (juce::int64 page, const juce::String& name, const juce::Array<juce::var>& params, int resultId) const
    {
        // The var made from this pointer below takes a counted reference, so the object is freed
        // along with the event and needs no delete.
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("name", name);
        payload->setProperty ("params", params);
        payload->setProperty ("resultId", resultId);

        auto* event = new juce::DynamicObject();
        event->setProperty ("eventId", "__juce__invoke");
        event->setProperty ("payload", juce::var (payload));

        // The body is an array of events even when there is just one.
        juce::Array<juce::var> batch { juce::var (event) };
        return emitRaw (page, juce::JSON::toString (batch, true).toStdString());
    }

    int emitRaw (juce::int64 page, const std::string& body) const
    {
        auto c = client();
        auto res = c.Post ((base + "__juce__/emit?page=" + std::to_string (page)).c_str(), body, "application/json");
        return res ? res->status : -1;
    }

    // One long poll: the events after `after`, as the page receives them.
    juce::var poll (juce::int64 page, juce::int64 after, std::string* rawOut = nullptr) const
    {
        auto c = client();
        auto res = c.Get ((base + "__juce__/events?page=" + std::to_string (page) + "&after=" + std::to_string (after)).c_str());

        if (! res || res->status != 200)
            return {};

        if (rawOut != nullptr)
            *rawOut = res->body;

        return juce::JSON::parse (juce::String::fromUTF8 (res->body.data(), (int) res->body.size()));
    }

    // Calls a native function and waits for its answer; returns the "result" of "__juce__complete".
    juce::var call (juce::int64 page, const juce::String& name, const juce::Array<juce::var>& params,
                    std::string* rawOut = nullptr)
    {
        const int id = nextId++;

        if (invoke (page, name, params, id) != 204)
            return juce::var ("invoke failed");

        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto events = poll (page, lastEvent, rawOut);

            if (! events.isArray())
                return juce::var ("poll failed");

            for (const auto& e : *events.getArray())
            {
                // Moving the mark past each event read keeps the next poll from asking for it
                // again. Returning at the match leaves later events of the same batch unmarked, so
                // the next call asks for them once more.
                lastEvent = juce::jmax (lastEvent, (juce::int64) e["id"]);

                if (e["eventId"] == juce::var ("__juce__complete") && (int) e["payload"]["promiseId"] == id)
                    return e["payload"]["result"];
            }
        }

        return juce::var ("no answer");
    }

    std::string host;
    int port = 0;
    std::string base;
    int nextId = 1;
    juce::int64 lastEvent = 0;
};
