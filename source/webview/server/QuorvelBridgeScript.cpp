/*
 * Holds the page side of the bridge as a JavaScript template, fills in its placeholders and
 * inserts the result into HTML. The finished script runs two independent loops in the page: one
 * posts queued events to the emit address, the other keeps a long poll open on the events address
 * and passes what arrives to listeners. The two share the page id and the flag that says this copy
 * is no longer served. The limits written into the script come from the server's own constants, so
 * both sides agree on batch sizes.
 */
#include "QuorvelBridgeScript.h"
#include "QuorvelBridgeJson.h"
#include "QuorvelBridgeServer.h"

#include <algorithm>
#include <cctype>

namespace
{
// The sending flag stays set through retries, so no later batch overtakes a failing one. Retries
// wait 50 ms, 100 ms and so on; the seventh would wait 3200 ms and is capped at 2000. Statuses 400
// and 413 drop the batch and go on, 403 and 404 end sending for good, and other failures, 429
// among them, are retried. An event larger than the character limit still goes, alone in its
// batch. The poll loop moves lastEventId on before it asks again, and asks again before it runs
// the handlers, so a slow or throwing handler cannot cause a repeat.
const char* const bridgeScriptTemplate = R"JS((function () {
  "use strict";
  var base = @BASE@, page = @PAGE@, functions = @FUNCTIONS@;
  var maxBatchCalls = @MAXCALLS@, maxBatchChars = @MAXCHARS@;
  var listeners = new Map(), nextListenerId = 1;
  var outbox = [], sending = false, nextBatch = 1, lastEventId = 0, gone = false;

  // One batch at a time, in order. A batch that may not have arrived goes again under its
  // number, which the server runs once, until it is answered or the page is no longer served.
  function flush () {
    if (sending || gone || outbox.length === 0) return;
    sending = true;
    var parts = [], chars = 2, taken = 0;
    while (taken < outbox.length && parts.length < maxBatchCalls) {
      var text = JSON.stringify (outbox[taken]);
      if (parts.length > 0 && chars + text.length + 1 > maxBatchChars) break;
      parts.push (text);
      chars += text.length + 1;
      taken++;
    }
    outbox.splice (0, taken);
    send ("[" + parts.join (",") + "]", nextBatch++, 0);
  }

  function send (body, batch, attempt) {
    fetch (base + "emit?page=" + page + "&batch=" + batch,
           { method: "POST", cache: "no-store", headers: { "Content-Type": "application/json" }, body: body })
      .then (function (response) {
        if (response.status === 403 || response.status === 404) { gone = true; outbox = []; return true; }
        // Refused for what it holds: sending it again would change nothing.
        return response.ok || response.status === 400 || response.status === 413;
      }, function () { return false; })
      .then (function (done) {
        if (! done) {
          setTimeout (function () { send (body, batch, attempt + 1); }, Math.min (2000, 50 * Math.pow (2, attempt)));
          return;
        }
        sending = false;
        flush();
      });
  }

  function dispatch (eventId, payload) {
    var handlers = listeners.get (eventId);
    if (! handlers) return;
    Array.from (handlers.values()).forEach (function (handler) {
      try { handler (payload); } catch (e) { setTimeout (function () { throw e; }); }
    });
  }

  function poll () {
    fetch (base + "events?page=" + page + "&after=" + lastEventId, { cache: "no-store" })
      .then (function (response) {
        if (response.status === 403 || response.status === 404) return null;
        if (! response.ok) throw new Error (String (response.status));
        return response.json();
      })
      .then (function (events) {
        if (events === null) { gone = true; return; }  // this copy of the page is no longer served
        var fresh = events.filter (function (e) { return e.id > lastEventId; });
        fresh.forEach (function (e) { lastEventId = Math.max (lastEventId, e.id); });
        poll();
        fresh.forEach (function (e) { dispatch (e.eventId, e.payload); });
      })
      .catch (function () { setTimeout (poll, 250); });
  }

  window.__JUCE__ = {
    backend: {
      addEventListener: function (eventId, handler) {
        if (! listeners.has (eventId)) listeners.set (eventId, new Map());
        var id = nextListenerId++;
        listeners.get (eventId).set (id, handler);
        return [eventId, id];
      },
      removeEventListener: function (token) {
        var handlers = token && listeners.get (token[0]);
        if (handlers) handlers.delete (token[1]);
      },
      emitEvent: function (eventId, payload) {
        outbox.push ({ eventId: eventId, payload: payload === undefined ? null : payload });
        flush();
      }
    },
    initialisationData: { __juce__functions: functions }
  };

  poll();
})();)JS";

// Position just past the '>' of the first opening tag with this name, or npos.
size_t findAfterOpeningTag (const std::string& lower, const std::string& name)
{
    for (size_t at = lower.find ("<" + name); at != std::string::npos; at = lower.find ("<" + name, at + 1))
    {
        // Index of the character after the name: for "<html lang" found at 0 it is 5, the space,
        // so the tag matches; for "<htmlx" it is 'x' and the search moves on.
        const auto next = at + 1 + name.size();

        if (next < lower.size() && (lower[next] == '>' || std::isspace ((unsigned char) lower[next])))
        {
            const auto close = lower.find ('>', next);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }

    return std::string::npos;
}
} // namespace

juce::String makeQuorvelBridgeScript (const juce::String& base, const juce::String& pageId,
                                      const juce::StringArray& functionNames)
{
    // The names go in as a JSON array in the order given, which the page reads from
    // initialisationData.
    juce::Array<juce::var> names;

    for (const auto& name : functionNames)
        names.add (name);

    // Inside a script element "</" must not appear; JSON allows "<\/" in its place.
    const auto json = [] (const juce::var& v) { return juce::String (toQuorvelJson (v)).replace ("</", "<\\/"); };

    // Base, page and functions are inserted as JSON, quotes included, so the template has none
    // around them; the two limits go in as bare numbers.
    return juce::String (bridgeScriptTemplate)
        .replace ("@BASE@", json (base))
        .replace ("@PAGE@", json (pageId))
        .replace ("@FUNCTIONS@", json (juce::var (names)))
        .replace ("@MAXCALLS@", juce::String (QuorvelBridgeServer::maxCallsPerEmit))
        // A character is at most three bytes of UTF-8: a batch stays well under the body limit.
        .replace ("@MAXCHARS@", juce::String ((juce::int64) QuorvelBridgeServer::maxBodyBytes / 4));
}

std::string injectQuorvelBridgeScript (const std::string& html, const juce::String& script)
{
    // Only the search uses the lowered copy; the page itself is cut and joined from the untouched
    // html, so its letter case survives.
    std::string lower (html);
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    // Falling back step by step keeps the script behind the doctype where there is one, since
    // anything before it would switch browsers to quirks mode.
    auto at = findAfterOpeningTag (lower, "head");

    if (at == std::string::npos)
        at = findAfterOpeningTag (lower, "html");

    if (at == std::string::npos)
        at = findAfterOpeningTag (lower, "!doctype");

    if (at == std::string::npos)
        at = 0;

    const auto element = "<script>" + script.toStdString() + "</script>";
    return html.substr (0, at) + element + html.substr (at);
}
