// The page's side of the bridge: window.__JUCE__ as JUCE 8's browser integration gives it to a
// page, over the loopback server of the view that served the page. The server puts this script,
// its five capitalised names replaced by JSON values, before any other script of every HTML page
// it serves (makeQuorvelBridgeScript): the bridge address of the view, the id of this copy of the
// page, the registered native functions in order, and the limits of one emit.
(function () {
  "use strict";
  var base = QUORVEL_BASE, page = QUORVEL_PAGE, functions = QUORVEL_FUNCTIONS;
  var maxBatchCalls = QUORVEL_MAX_BATCH_CALLS, maxBatchChars = QUORVEL_MAX_BATCH_CHARS;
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
})();
