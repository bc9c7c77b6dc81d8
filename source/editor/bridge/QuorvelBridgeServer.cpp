/*
 * Serves the page and its native calls over HTTP on the loopback address. Each request must name
 * this server and carry a random token in its path before it is handled. HTML is sent with a
 * script that knows its page id; the page posts calls to "emit" and collects answers by long
 * polling "events". Server threads never run the provider or the native functions: they post that
 * work to the message thread. One mutex guards the page queues, and one condition variable wakes
 * waiting polls and fetches. Shutdown marks the server closed, wakes them, then stops and joins
 * the listener.
 */
#include "QuorvelBridgeServer.h"
#include "QuorvelBridgeJson.h"
#include "QuorvelBridgeScript.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <bcrypt.h>
 #pragma comment (lib, "bcrypt.lib")
#elif JUCE_MAC
 #include <stdlib.h>
#else
 #include <sys/random.h>
#endif

namespace
{
// The longest a server thread waits for the message thread to produce a resource; after that the
// request gets 404.
constexpr auto resourceWait = std::chrono::seconds (10);
// A poll with nothing to deliver answers "[]" after this time, and the page may ask again.
constexpr auto pollWait = std::chrono::seconds (25);
// Must stay well above pollWait, or a page between two polls could be taken for abandoned.
constexpr auto pageIdleLimit = std::chrono::minutes (2);
const std::string bridgePrefix = "/__juce__/";

bool fillWithSecureRandom (unsigned char* bytes, size_t count)
{
   #if JUCE_WINDOWS
    return BCryptGenRandom (nullptr, bytes, (ULONG) count, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
   #elif JUCE_MAC
    arc4random_buf (bytes, count);
    return true;
   #else
    size_t filled = 0;

    while (filled < count)
    {
        // getrandom may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        const auto got = getrandom (bytes + filled, count - filled, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        filled += (size_t) got;
    }

    return true;
   #endif
}

// 32 random bytes become 64 hex characters, which need no escaping in a URL. The empty text means
// no randomness could be had, and start() then refuses to run.
std::string makeToken()
{
    unsigned char bytes[32];

    if (! fillWithSecureRandom (bytes, sizeof (bytes)))
        return {};

    static const char* hex = "0123456789abcdef";
    std::string token;

    for (auto b : bytes)
    {
        // The high half comes first: 0xa7 gives 10, "a", and then 7, "7".
        token += hex[b >> 4];
        token += hex[b & 15];
    }

    return token;
}

// For tests that watch a separate process: with QUORVEL_BRIDGE_TRACE_FILE set, the name of
// each registered function the page calls is appended to that file. Arguments never are.
void trace (const juce::String& line)
{
    // Read once, on the first call; a later change of the variable has no effect.
    static const juce::String traceFile = juce::SystemStats::getEnvironmentVariable ("QUORVEL_BRIDGE_TRACE_FILE", {});

    if (traceFile.isNotEmpty())
        juce::File (traceFile).appendText (line + "\n", false, false, "\n");
}

juce::int64 readInt64Param (const httplib::Request& req, const char* name)
{
    // A missing parameter gives -1. Page ids and event ids start at 1, so it matches no page and,
    // as "after", acknowledges no event.
    return req.has_param (name) ? juce::String (req.get_param_value (name)).getLargeIntValue() : -1;
}
} // namespace

// Looks at every character even after a mismatch, so the time taken does not tell how much of a
// guess was right. Only a difference in length returns early.
bool quorvelTokensMatch (const std::string& a, const std::string& b) noexcept
{
    if (a.size() != b.size())
        return false;

    unsigned char difference = 0;

    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);

    return difference == 0;
}

//==============================================================================
struct QuorvelBridgeServer::Impl : std::enable_shared_from_this<Impl>
{
    using Clock = std::chrono::steady_clock;

    // One loaded copy of the document with its queue of undelivered events. Read and changed under
    // the mutex.
    struct Page
    {
        juce::int64 nextEventId = 1;
        // Ids rise from front to back. An event stays here until a later poll acknowledges it, so
        // an answer lost on the way is sent again.
        std::deque<std::pair<juce::int64, std::string>> events;  // id, the event as JSON
        Clock::time_point lastSeen = Clock::now();
        // Keeps registerPage from erasing a page while one of its polls is waiting.
        int pollsInProgress = 0;
    };

    // Starting is a separate step because the handlers use shared_from_this, which works only once
    // the shared pointer owns this object.
    explicit Impl (Setup s) : setup (std::move (s)) {}

    // Binds and starts listening; false when the port or the token cannot be had.
    bool start()
    {
        token = makeToken();

        if (token.empty())
            return false;

        // A waiting poll holds one worker for up to 25 s and a resource fetch for up to 10 s, so
        // the pool needs far more threads than there are active transfers.
        http.new_task_queue = [] { return new httplib::ThreadPool (24); };
        http.set_payload_max_length (maxBodyBytes);
        // An idle kept-alive connection also occupies a worker, so it is let go after 2 s.
        http.set_keep_alive_timeout (2);
        http.set_read_timeout (3, 0);
        http.set_tcp_nodelay (true);
        // The HTML contains a page id of its own and must not be reused from a cache. The
        // addresses contain the token, so they must not leave in a Referer header.
        http.set_default_headers ({ { "Cache-Control", "no-store" },
                                    { "X-Content-Type-Options", "nosniff" },
                                    { "Referrer-Policy", "no-referrer" } });
        // Who may ask is settled before any body is read; what is asked for, after.
        http.set_pre_routing_handler ([this] (const httplib::Request& req, httplib::Response& res)
        {
            // Handled ends the request with the refusal that admit has set; Unhandled lets it go
            // on to the routes.
            return admit (req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
        });

        // Every method goes to the same handler, so that handle() decides which are allowed and
        // answers 405 itself.
        const auto route = [this] (const httplib::Request& req, httplib::Response& res) { handle (req, res); };
        http.Get (".*", route);
        http.Post (".*", route);
        http.Put (".*", route);
        http.Delete (".*", route);
        http.Patch (".*", route);
        http.Options (".*", route);

        port = http.bind_to_any_port ("127.0.0.1");

        if (port <= 0)
            return false;

        // These texts need the port, and they must be complete before the listener starts, since
        // server threads read them without a lock.
        hostHeader = "127.0.0.1:" + std::to_string (port);
        origin = "http://" + hostHeader;
        listener = std::thread ([this] { http.listen_after_bind(); });

        return waitUntilAccepting();
    }

    // The accept loop marks itself running first thing, and stop() is heard only after that:
    // called after starting the listener and before stopping it. Up to 2 s.
    bool waitUntilAccepting()
    {
        for (int i = 0; i < 2000 && ! http.is_running(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return http.is_running();
    }

    // The order matters: closed is set and the waiters are woken before the stop, or the join
    // could last until a poll runs out after 25 s. A fetch could likewise wait for a message
    // thread that is itself busy here.
    void shutDown()
    {
        {
            // Set under the mutex so that a waiter cannot test the flag, miss the notification and
            // then go to sleep.
            std::lock_guard<std::mutex> lock (mutex);
            closed = true;
        }

        changed.notify_all();

        // There is no listener when start() failed before launching it.
        if (! listener.joinable())
            return;

        waitUntilAccepting();
        http.stop();
        listener.join();
    }

    //==============================================================================
    // False (with the refusal set) unless the request names this server and carries the token.
    bool admit (const httplib::Request& req, httplib::Response& res)
    {
        // Another site's page, or a DNS-rebound name, gets nothing here.
        if (req.get_header_value_count ("Host") != 1 || req.get_header_value ("Host") != hostHeader)
            return refuse (res, 403), false;

        // Ordinary page loads send no Origin, so its absence is accepted; the token is still
        // required.
        if (req.has_header ("Origin"))
        {
            const auto requestOrigin = req.get_header_value ("Origin");

            if (requestOrigin != origin
                && ! (setup.allowedOrigin.has_value() && requestOrigin == setup.allowedOrigin->toStdString()))
                return refuse (res, 403), false;

            if (setup.allowedOrigin.has_value())
                res.set_header ("Access-Control-Allow-Origin", setup.allowedOrigin->toStdString());
        }

        // The path must begin with "/TOKEN/"; a wrong token is compared in full all the same.
        const auto& path = req.path;
        // With a 64-character token the path needs at least 66 characters, for the two slashes. A
        // shorter one is replaced by 64 zero characters, which have the right length but can never
        // match hex digits.
        const auto candidate = path.size() > token.size() + 1 ? path.substr (1, token.size()) : std::string (token.size(), '\0');
        const bool tokenOk = quorvelTokensMatch (candidate, token)
                             && path.size() > token.size() + 1 && path[0] == '/' && path[token.size() + 1] == '/';

        if (! tokenOk)
            return refuse (res, 404), false;

        return true;
    }

    // Relies on admit having accepted the path, so cutting off the token here cannot run past its
    // end.
    void handle (const httplib::Request& req, httplib::Response& res)
    {
        const auto& path = req.path;
        // The slash after the token stays: "/TOKEN/index.html" becomes "/index.html".
        const auto subPath = path.substr (token.size() + 1);
        const bool isGet = req.method == "GET" || req.method == "HEAD";

        // rfind at position 0 tests for the prefix. Without native integration such a path is
        // treated as an ordinary resource.
        if (subPath.rfind (bridgePrefix, 0) == 0 && setup.nativeIntegration)
        {
            const auto endpoint = subPath.substr (bridgePrefix.size());

            if (endpoint == "emit" && req.method == "POST")
                return handleEmit (req, res);

            if (endpoint == "events" && isGet)
                return handlePoll (req, res);

            return refuse (res, 404);
        }

        if (! isGet)
            return refuse (res, 405);

        handleResource (subPath, res);
    }

    static void refuse (httplib::Response& res, int status)
    {
        res.status = status;
        res.set_content ("", "text/plain");
    }

    //==============================================================================
    void handleResource (const std::string& subPath, httplib::Response& res)
    {
        auto resource = fetchResourceOnMessageThread (juce::String::fromUTF8 (subPath.c_str(), (int) subPath.size()));

        if (! resource.has_value())
            return refuse (res, 404);

        std::string body (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
        const auto mime = resource->mimeType.isNotEmpty() ? resource->mimeType.toStdString() : std::string ("application/octet-stream");

        if (setup.nativeIntegration && resource->mimeType.startsWithIgnoreCase ("text/html"))
        {
            // Every HTML response gets a new id, so a reloaded document has a queue of its own and
            // does not receive answers meant for the earlier copy.
            const auto pageId = registerPage();
            body = injectQuorvelBridgeScript (body, makeQuorvelBridgeScript (juce::String (origin + "/" + token + bridgePrefix),
                                                                             pageId, getFunctionNames()));
        }

        res.status = 200;
        res.set_content (body, mime);
    }

    // Blocks the calling server thread until the provider has run on the message thread. Must not
    // be called on the message thread, which would then wait for itself.
    std::optional<Resource> fetchResourceOnMessageThread (const juce::String& subPath)
    {
        // Shared by the waiting thread and the posted call, because the call may still run after
        // the wait has timed out.
        struct Call
        {
            std::optional<Resource> result;
            bool done = false;
        };

        auto call = std::make_shared<Call>();
        // A weak reference, so a call left in the message queue does not keep the server alive.
        std::weak_ptr<Impl> weak = shared_from_this();

        const bool posted = juce::MessageManager::callAsync ([weak, call, subPath]
        {
            auto self = weak.lock();

            if (self == nullptr)
                return;

            std::optional<Resource> result;

            // The provider runs without the mutex, so a slow one does not hold up polls or new
            // events.
            if (! self->closed && self->setup.resourceProvider != nullptr)
                result = self->setup.resourceProvider (subPath);

            {
                std::lock_guard<std::mutex> lock (self->mutex);
                call->result = std::move (result);
                call->done = true;
            }

            // Polls and fetches wait on the same condition variable; waking just one could pick
            // the wrong waiter.
            self->changed.notify_all();
        });

        if (! posted)
            return std::nullopt;

        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, resourceWait, [&] { return call->done || closed; });
        // A result that arrived is used even if the server is closing; a timeout or a close
        // without one gives nothing.
        return call->done ? std::move (call->result) : std::nullopt;
    }

    //==============================================================================
    juce::int64 registerPage()
    {
        // Abandoned pages are cleared only here, when a new one arrives, so no timer is needed.
        std::lock_guard<std::mutex> lock (mutex);
        const auto now = Clock::now();

        for (auto it = pages.begin(); it != pages.end();)
        {
            if (it->second.pollsInProgress == 0 && now - it->second.lastSeen > pageIdleLimit)
                it = pages.erase (it);
            else
                ++it;
        }

        // Ids are never reused, so a late answer for an erased page finds no queue instead of
        // reaching another page.
        const auto id = nextPageId++;
        pages[id] = Page();
        return id;
    }

    bool hasPage (juce::int64 pageId)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return pages.count (pageId) > 0;
    }

    juce::StringArray getFunctionNames() const
    {
        juce::StringArray names;

        for (const auto& f : setup.nativeFunctions)
            names.add (f.first);

        return names;
    }

    // Queues an event for one copy of the page; any thread.
    void pushEvent (juce::int64 pageId, const juce::String& eventId, const juce::var& payload)
    {
        // The JSON is built before the lock is taken, to keep it short. Only the id has to wait,
        // giving for example {"id":7,"eventId":"__juce__complete","payload":...}.
        std::string tail = ",\"eventId\":";
        appendQuorvelJson (tail, eventId);
        tail += ",\"payload\":";
        appendQuorvelJson (tail, payload);
        tail += '}';

        {
            std::lock_guard<std::mutex> lock (mutex);
            auto found = pages.find (pageId);

            // The page may have been erased since the call was made; its answer is then dropped.
            if (closed || found == pages.end())
                return;

            const auto id = found->second.nextEventId++;
            found->second.events.emplace_back (id, "{\"id\":" + std::to_string (id) + tail);
        }

        changed.notify_all();
    }

    // Accepts a batch of events and answers 204 before any of them has run. Results reach the page
    // through its polls, so a slow function does not hold this request open.
    void handleEmit (const httplib::Request& req, httplib::Response& res)
    {
        const auto pageId = readInt64Param (req, "page");

        if (! hasPage (pageId))
            return refuse (res, 404);

        juce::var events;

        if (juce::JSON::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()), events).failed()
            || ! events.isArray())
            return refuse (res, 400);

        std::weak_ptr<Impl> weak = shared_from_this();
        juce::MessageManager::callAsync ([weak, pageId, events]
        {
            if (auto self = weak.lock())
                self->dispatchEvents (pageId, events);
        });

        res.status = 204;
    }

    // On the message thread, in the order the page emitted them.
    void dispatchEvents (juce::int64 pageId, const juce::var& events)
    {
        for (const auto& event : *events.getArray())
        {
            // Tested before each event, because a function called for an earlier one may have
            // closed the view.
            if (closed)
                return;

            if (event["eventId"].toString() != "__juce__invoke")
                continue;

            const auto& payload = event["payload"];
            const auto name = payload["name"].toString();
            // Returned unchanged as promiseId, which lets the page match the answer to its call.
            const auto resultId = payload["resultId"];

            juce::Array<juce::var> params;

            // Parameters that are not an array leave the list empty, and the function is still
            // called.
            if (auto* list = payload["params"].getArray())
                params = *list;

            for (const auto& f : setup.nativeFunctions)
            {
                if (f.first != name)
                    continue;

                trace ("invoke " + f.first);
                std::weak_ptr<Impl> weak = shared_from_this();
                // The completion may be called now or later. It holds the server weakly, so a
                // function that keeps it does not keep the server alive.
                f.second (params, [weak, pageId, resultId] (juce::var result)
                {
                    // An answer for a view that has gone is dropped.
                    if (auto self = weak.lock())
                    {
                        auto* answer = new juce::DynamicObject();
                        answer->setProperty ("promiseId", resultId);
                        answer->setProperty ("result", result);
                        self->pushEvent (pageId, "__juce__complete", juce::var (answer));
                    }
                });
                break;
            }
        }
    }

    // Long poll: answers at once when events are queued, else waits for one, for the close or for
    // the time limit. "after" is the last id the page has received, and acknowledges everything up
    // to it.
    void handlePoll (const httplib::Request& req, httplib::Response& res)
    {
        const auto pageId = readInt64Param (req, "page");
        const auto after = readInt64Param (req, "after");
        std::string body = "[";

        {
            std::unique_lock<std::mutex> lock (mutex);
            auto found = pages.find (pageId);

            if (found == pages.end())
                return refuse (res, 404);

            auto* page = &found->second;
            page->lastSeen = Clock::now();

            // With events 4, 5 and 6 queued and after=5, events 4 and 5 are removed and 6 is sent.
            while (! page->events.empty() && page->events.front().first <= after)
                page->events.pop_front();

            ++page->pollsInProgress;
            changed.wait_for (lock, pollWait, [&]
            {
                // Waiting releases the mutex and the map may change, so the page is looked up
                // again on each wake.
                found = pages.find (pageId);
                return closed || found == pages.end() || ! found->second.events.empty();
            });

            if (found == pages.end())
                return refuse (res, 404);

            page = &found->second;
            --page->pollsInProgress;
            page->lastSeen = Clock::now();

            // The events are copied and not removed; the next poll's "after" does that.
            for (size_t i = 0; i < page->events.size(); ++i)
            {
                if (i > 0)
                    body += ',';

                body += page->events[i].second;
            }
        }

        body += ']';
        res.status = 200;
        res.set_content (body, "application/json");
    }

    //==============================================================================
    Setup setup;
    std::string token, hostHeader, origin;
    int port = 0;
    httplib::Server http;
    std::thread listener;

    // Guards pages, nextPageId and the results of pending fetches, and goes with the condition
    // variable below.
    std::mutex mutex;
    std::condition_variable changed;
    // Atomic because the message thread also reads it without the mutex.
    std::atomic<bool> closed { false };
    std::map<juce::int64, Page> pages;
    juce::int64 nextPageId = 1;
};

//==============================================================================
QuorvelBridgeServer::QuorvelBridgeServer (Setup setup)
    : impl (std::make_shared<Impl> (std::move (setup)))
{
    // After a failed start the object remains usable: port 0 makes isRunning false and the root
    // empty.
    if (! impl->start())
        impl->port = 0;
}

QuorvelBridgeServer::~QuorvelBridgeServer()
{
    // Must happen here and not be left to the members' destruction: the listener thread uses the
    // server object, and destroying a thread that was not joined ends the process.
    impl->shutDown();
}

bool QuorvelBridgeServer::isRunning() const noexcept { return impl->port > 0 && impl->http.is_running(); }
int QuorvelBridgeServer::getPort() const noexcept { return impl->port; }

juce::String QuorvelBridgeServer::getRoot() const
{
    // Contains the token, so whoever has this address can use the server. The empty text means it
    // did not start.
    return impl->port > 0 ? juce::String (impl->origin + "/" + impl->token + "/") : juce::String();
}

const std::vector<std::pair<juce::String, QuorvelBridgeServer::NativeFunction>>& QuorvelBridgeServer::getNativeFunctions() const noexcept
{
    return impl->setup.nativeFunctions;
}
