/*
 * Runs a small HTTP server on the loopback address that serves a web view's resources and carries
 * calls between page and native code. Three threads meet here: MHD's event thread handles
 * connections and requests, the message thread runs the resource provider and native functions,
 * and a timer thread ends waits that last too long. A request that cannot be answered yet is
 * suspended and put in a shared list; whoever takes it out under the lock resumes it, and MHD then
 * calls the handler again to answer. Emitted events are acknowledged once posted, and their
 * results travel back through the page's long poll.
 */
#include "QuorvelBridgeServer.h"
#include "QuorvelBridgeAdmission.h"
#include "QuorvelBridgePages.h"
#include "QuorvelBridgeRandom.h"
#include "QuorvelBridgeResources.h"

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if ! JUCE_WINDOWS
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <sys/socket.h>
#endif

#if JUCE_LINUX
 #include <malloc.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// These two waits are enforced by the timer thread, not by MHD: a suspended connection does not
// time out there. That is why a poll may last 25 seconds although idle connections are dropped
// after 10.
constexpr auto resourceWait = std::chrono::seconds (10);
constexpr auto pollWait = std::chrono::seconds (25);
constexpr unsigned int idleTimeoutSeconds = 10;
constexpr unsigned int maxConnections = 512;
// Connections that have not yet made an admitted request; past this the oldest is closed.
constexpr size_t maxWaitingConnections = 256;
constexpr size_t connectionMemory = 32 * 1024;
const std::string bridgePrefix = "/__juce__/";

// One observer for the whole process, shared by all servers; atomic because it may be set while
// the message thread reads it.
std::atomic<QuorvelBridgeServer::CallObserver> callObserver { nullptr };

juce::int64 readInt64Argument (MHD_Connection* connection, const char* name)
{
    const auto* value = MHD_lookup_connection_value (connection, MHD_GET_ARGUMENT_KIND, name);
    // An absent argument gives -1, while text that is no number gives 0, as getLargeIntValue does.
    return value != nullptr ? juce::String (value).getLargeIntValue() : -1;
}

std::string readArgument (MHD_Connection* connection, const char* name)
{
    const auto* value = MHD_lookup_connection_value (connection, MHD_GET_ARGUMENT_KIND, name);
    return value != nullptr ? std::string (value) : std::string();
}

const char* readHeader (MHD_Connection* connection, const char* name)
{
    return MHD_lookup_connection_value (connection, MHD_HEADER_KIND, name);
}

// Every value of a header the request carries, in the order sent (names match in any case).
std::vector<std::string> headerValues (MHD_Connection* connection, const char* name)
{
    // The callback is a plain function pointer and cannot capture, so the name and the result list
    // travel through cls.
    struct Found { const char* name; std::vector<std::string> values; } found { name, {} };

    MHD_get_connection_values (connection, MHD_HEADER_KIND, [] (void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto* f = static_cast<Found*> (cls);

        if (juce::String (key).equalsIgnoreCase (f->name))
            f->values.emplace_back (value != nullptr ? value : "");

        // MHD_YES keeps the iteration going; stopping at the first match would hide a repeated
        // header from the admission check.
        return MHD_YES;
    }, &found);

    return found.values;
}

// Gives memory that one heavy body took back to the system; glibc keeps it otherwise.
void releaseFreedMemory()
{
   #if JUCE_LINUX
    malloc_trim (0);
   #endif
}
} // namespace

//==============================================================================
struct QuorvelBridgeServer::Impl : std::enable_shared_from_this<Impl>
{
    // One connection, from its accept to its close (MHD's socket context). Event thread only.
    struct Connection
    {
        // Kept so that the connection can be shut from outside a request; MHD stays the owner of
        // the descriptor.
        MHD_socket socket;
        // Set at the first admitted request, so later requests on a kept-alive connection skip the
        // search in the waiting list.
        bool admitted = false;
    };

    // One request in progress (MHD's request context), shared with whoever answers it later.
    struct Request
    {
        enum class Kind { emit, poll, resource };

        explicit Request (MHD_Connection* c, Kind k) : connection (c), kind (k) {}

        // Used to resume the request and to answer it.
        MHD_Connection* const connection;
        const Kind kind;
        std::string pageId, subPath, body;
        // -1 means that the argument was not sent.
        juce::int64 after = -1, batch = -1;

        // Guarded by the lock: how long it may wait set aside (it is in suspendedRequests until
        // whoever takes it from there resumes it), and the resource once the provider gave it.
        Clock::time_point deadline;
        // Tells a provider that had nothing (ready, no resource: 404) from one that did not answer
        // in time (not ready: 503).
        bool resourceReady = false;
        std::optional<Resource> resource;
    };

    using RequestHolder = std::shared_ptr<Request>;

    explicit Impl (Setup s) : setup (std::move (s)) {}

    //==============================================================================
    // Binds and starts serving; false when the port or the token cannot be had.
    bool start()
    {
        // 32 random bytes give a token of 64 hex characters. It is made first, so a failure here
        // leaves nothing to undo.
        auto token = makeQuorvelRandomHex (32);

        if (token.empty())
            return false;

        sockaddr_in address {};
        address.sin_family = AF_INET;
        // Port 0 lets the system choose a free port, which is read back below; the loopback
        // address keeps other machines from connecting.
        address.sin_port = 0;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        // MHD runs one internal thread, which is why state marked as event thread only needs no
        // lock. Suspending connections works only with MHD_ALLOW_SUSPEND_RESUME.
        daemon = MHD_start_daemon (MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME,
                                   0, acceptPolicy, this, handleRequest, this,
                                   MHD_OPTION_SOCK_ADDR, &address,
                                   MHD_OPTION_CONNECTION_LIMIT, maxConnections,
                                   MHD_OPTION_CONNECTION_TIMEOUT, idleTimeoutSeconds,
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
                                   MHD_OPTION_NOTIFY_CONNECTION, notifyConnection, this,
                                   MHD_OPTION_NOTIFY_COMPLETED, requestCompleted, this,
                                   MHD_OPTION_END);

        if (daemon == nullptr)
            return false;

        const auto* info = MHD_get_daemon_info (daemon, MHD_DAEMON_INFO_BIND_PORT);
        port = info != nullptr ? (int) info->port : 0;

        // The daemon is already running here; the constructor's call to shutDown stops it.
        if (port <= 0)
            return false;

        admission = std::make_unique<QuorvelBridgeAdmission> (std::move (token), port, setup.allowedOrigin.has_value()
                                                                           ? std::optional<std::string> (setup.allowedOrigin->toStdString())
                                                                           : std::nullopt);
        // Must follow the creation of admission: the event thread reads this flag before it
        // accepts, so a connection that gets in finds the rules in place.
        admitting = true;
        timer = std::thread ([this] { resumeOverdueRequests(); });
        return true;
    }

    // Also runs after a failed start, so each part copes with a timer or daemon that never came to
    // be. The order matters: resume the waiting requests, end the timer, then stop the daemon.
    void shutDown()
    {
        std::vector<RequestHolder> waiting;

        {
            std::lock_guard<std::mutex> lock (mutex);
            // Set in the same hold of the lock that empties the list. startPoll and startResource
            // look at it under this lock, so nothing is set aside afterwards.
            closed = true;
            waiting = takeSuspended ([] (const Request&) { return true; });
        }

        // MHD closes only connections it can see: every set-aside request goes back first.
        for (auto& r : waiting)
            MHD_resume_connection (r->connection);

        // The timer may be waiting without a time limit; this wakes it to see closed, or the join
        // would hang.
        changed.notify_all();

        if (timer.joinable())
            timer.join();

        if (daemon != nullptr)
            MHD_stop_daemon (daemon);

        daemon = nullptr;
    }

    //==============================================================================
    // MHD's callbacks, all on its event thread.
    // The port is known only once the daemon runs: a connection that comes before the
    // admission rules for it exist is closed unread.
    static MHD_Result acceptPolicy (void* cls, const sockaddr*, socklen_t)
    {
        auto& self = *static_cast<Impl*> (cls);

        if (! self.admitting)
            return MHD_NO;

        // Runs before the new connection is counted, so the list has room when notifyConnection
        // adds it.
        self.makeRoomForAnotherConnection();
        return MHD_YES;
    }

    static void notifyConnection (void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code)
    {
        auto& self = *static_cast<Impl*> (cls);

        if (code == MHD_CONNECTION_NOTIFY_STARTED)
        {
            const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            // Owned through MHD's socket context and deleted when the close is notified;
            // waitingConnections merely points to it.
            auto* c = new Connection { info != nullptr ? info->connect_fd : MHD_INVALID_SOCKET };
            self.waitingConnections.push_back (c);
            *context = c;
        }
        else if (auto* c = static_cast<Connection*> (*context))
        {
            // Has to come before the delete, or the list would keep a dangling pointer.
            self.forgetWaitingConnection (c);
            delete c;
            *context = nullptr;
        }
    }

    static void requestCompleted (void*, MHD_Connection*, void** context, MHD_RequestTerminationCode)
    {
        // Drops MHD's share of the request; a callback still on its way to the message thread may
        // hold another. For a request answered in startRequest the context is still null, and
        // deleting null does nothing.
        delete static_cast<RequestHolder*> (*context);
        *context = nullptr;
    }

    static MHD_Result handleRequest (void* cls, MHD_Connection* connection, const char* url, const char* method,
                                     const char*, const char* uploadData, size_t* uploadSize, void** context)
    {
        auto& self = *static_cast<Impl*> (cls);

        // MHD calls this several times per request: first with the headers alone and a null
        // context, then for each piece of the body, and finally with an upload size of zero. A
        // suspended request comes back here once it is resumed.
        if (*context == nullptr)
            return self.startRequest (connection, url, method, context);

        auto& request = **static_cast<RequestHolder*> (*context);

        if (request.kind != Request::Kind::emit && *uploadSize > 0)
            return MHD_NO;  // a body where none belongs

        if (request.kind == Request::Kind::emit)
        {
            if (*uploadSize > 0)
            {
                // Counted as it arrives, whatever the transfer: past the limit the connection goes.
                if (request.body.size() + *uploadSize > maxBodyBytes)
                    return MHD_NO;

                // Setting the size to zero afterwards tells MHD that the whole piece was taken;
                // otherwise it would offer the rest again.
                request.body.append (uploadData, *uploadSize);
                *uploadSize = 0;
                return MHD_YES;
            }

            // Nothing left to upload: the body is complete.
            return self.finishEmit (request);
        }

        if (request.kind == Request::Kind::poll)
            return self.answerPoll (request);

        return self.answerResource (request);
    }

    //==============================================================================
    // A flood of connections that never make an admitted request must not crowd out the page:
    // past the limit the oldest of them is shut, which MHD then closes as it would a dropped one.
    void makeRoomForAnotherConnection()
    {
        // With 256 waiting, the oldest leaves and the new one takes its place, so the list stays
        // at 256.
        if (waitingConnections.size() < maxWaitingConnections)
            return;

        auto* oldest = waitingConnections.front();
        // Removed from the list at once, so that the next accept picks another. The Connection
        // object lives on until MHD reports the close.
        waitingConnections.erase (waitingConnections.begin());

        // Shut down but not closed: closing it here would free a descriptor that MHD still uses.
        if (oldest->socket != MHD_INVALID_SOCKET)
           #if JUCE_WINDOWS
            shutdown (oldest->socket, SD_BOTH);
           #else
            shutdown (oldest->socket, SHUT_RDWR);
           #endif
    }

    void forgetWaitingConnection (Connection* c)
    {
        const auto found = std::find (waitingConnections.begin(), waitingConnections.end(), c);

        // Not finding it is normal: it was admitted earlier or pushed out to make room.
        if (found != waitingConnections.end())
            waitingConnections.erase (found);
    }

    void admitConnection (MHD_Connection* connection)
    {
        // The socket context is the Connection that notifyConnection stored.
        const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);

        if (auto* c = info != nullptr ? static_cast<Connection*> (info->socket_context) : nullptr; c != nullptr && ! c->admitted)
        {
            c->admitted = true;
            forgetWaitingConnection (c);
        }
    }

    //==============================================================================
    // The request's headers are complete: who may ask is settled before any body is read.
    MHD_Result startRequest (MHD_Connection* connection, const char* urlText, const char* methodText, void** context)
    {
        const std::string url (urlText != nullptr ? urlText : ""), method (methodText != nullptr ? methodText : "");

        // A result of zero lets the request through; anything else is the HTTP status to refuse
        // with.
        if (const auto refusal = admission->check ({ url, headerValues (connection, "Host"), headerValues (connection, "Origin") }))
            return refuse (connection, refusal);

        admitConnection (connection);

        const auto subPath = admission->pathBelowRoot (url);
        // HEAD is handled like GET; MHD itself leaves the body out of the answer.
        const bool isGet = method == "GET" || method == "HEAD";

        // Without native integration these paths are not special and go to the resource provider
        // like others.
        if (subPath.rfind (bridgePrefix, 0) == 0 && setup.nativeIntegration)
        {
            // "/__juce__/emit" leaves "emit".
            const auto endpoint = subPath.substr (bridgePrefix.size());

            if (endpoint == "emit" && method == "POST")
                return startEmit (connection, context);

            if (endpoint == "events" && isGet)
                return startPoll (connection, context);

            return refuse (connection, MHD_HTTP_NOT_FOUND);
        }

        if (! isGet)
            return refuse (connection, MHD_HTTP_METHOD_NOT_ALLOWED);

        return startResource (connection, subPath, context);
    }

    //==============================================================================
    MHD_Result startEmit (MHD_Connection* connection, void** context)
    {
        // The raw text goes to the check, because readInt64Argument would turn a malformed number
        // into 0.
        const auto* batch = MHD_lookup_connection_value (connection, MHD_GET_ARGUMENT_KIND, "batch");

        // Decided from the headers alone, so a refused emit has none of its body stored.
        if (const auto refusal = QuorvelBridgeAdmission::checkEmit (readHeader (connection, "Content-Encoding"),
                                                                     readHeader (connection, "Transfer-Encoding"),
                                                                     readHeader (connection, "Content-Length"),
                                                                     batch, maxBodyBytes))
            return refuse (connection, refusal);

        auto request = std::make_shared<Request> (connection, Request::Kind::emit);
        request->pageId = readArgument (connection, "page");
        request->batch = readInt64Argument (connection, "batch");
        *context = new RequestHolder (std::move (request));
        return MHD_YES;
    }

    // The whole body has arrived. The page's own refusals come after it is read, so that the
    // sender gets them rather than a connection cut while it is still sending.
    MHD_Result finishEmit (Request& request)
    {
        auto* connection = request.connection;

        {
            std::lock_guard<std::mutex> lock (mutex);
            auto* page = pages.find (request.pageId);

            if (page == nullptr)
                return refuse (connection, MHD_HTTP_NOT_FOUND);

            switch (QuorvelBridgePages::admitEmit (*page, request.batch, maxQueuedBytesPerPage))
            {
                // The page may repeat a batch whose answer was lost. It gets the same success
                // status, and the calls are not run a second time.
                case QuorvelBridgePages::Emit::alreadyRun:         return respond (connection, MHD_HTTP_NO_CONTENT, {}, {});
                // The page's script treats this status as a failure to retry, so the batch comes
                // again after a pause.
                case QuorvelBridgePages::Emit::refusedUntilPolled: return refuse (connection, MHD_HTTP_TOO_MANY_REQUESTS);
                case QuorvelBridgePages::Emit::run:                break;
            }
        }

        // Over 1 MiB (1,048,576 bytes); smaller bodies are not worth the cost of trimming the
        // heap.
        const bool heavy = request.body.size() > 1024 * 1024;
        juce::var events;
        // Parsed without the lock, so a large batch does not hold up other threads. Zero means
        // success, anything else the status to refuse with.
        const auto refusal = QuorvelBridgeDispatch::readBatch (request.body, maxCallsPerEmit, events);
        // Swapping with an empty string frees the buffer at once; clear() would keep its capacity
        // until the request ends.
        std::string().swap (request.body);

        if (refusal != 0)
            return finish (refuse (connection, refusal), heavy);

        {
            std::lock_guard<std::mutex> lock (mutex);
            // Looked up again, as the pointer from the first locked section is not carried across
            // the unlocked parsing.
            auto* page = pages.find (request.pageId);

            if (page == nullptr)
                return finish (refuse (connection, MHD_HTTP_NOT_FOUND), heavy);

            // Recorded after parsing, so a batch refused for its content does not count as run.
            // Without a number, -1, the page's last batch stays as it was.
            if (request.batch >= 0)
                page->lastBatch = request.batch;
        }

        std::weak_ptr<Impl> weak = shared_from_this();
        // The answer confirms that the batch was queued, not that its calls have run. The weak
        // pointer lets a queued message outlive the server without keeping it alive.
        const bool posted = juce::MessageManager::callAsync ([weak, pageId = request.pageId, events, heavy]() mutable
        {
            if (auto self = weak.lock())
                self->dispatchEvents (pageId, events);

            if (heavy)
            {
                // The parsed events must be let go first, or the trim would find their memory
                // still in use.
                events = juce::var();
                releaseFreedMemory();
            }
        });

        return finish (posted ? respond (connection, MHD_HTTP_NO_CONTENT, {}, {})
                              : refuse (connection, MHD_HTTP_SERVICE_UNAVAILABLE), heavy);
    }

    // Takes the result of an answer already queued, so the trim comes after MHD has its own copy
    // of the response.
    static MHD_Result finish (MHD_Result result, bool heavy)
    {
        if (heavy)
            releaseFreedMemory();

        return result;
    }

    // On the message thread, in the order the page emitted them.
    void dispatchEvents (const std::string& pageId, const juce::var& events)
    {
        std::weak_ptr<Impl> weak = shared_from_this();

        // Each call gets a completion that knows its page and result id. It may be called long
        // after this returns, so it holds the server weakly and sends the result through
        // pushEvent.
        QuorvelBridgeDispatch::run (events, setup.nativeFunctions, [this] { return closed.load(); },
                                    [weak, pageId] (const juce::var& resultId) -> Completion
                                    {
                                        return [weak, pageId, resultId] (juce::var result)
                                        {
                                            // An answer for a view that has gone is dropped.
                                            if (auto self = weak.lock())
                                                self->pushEvent (pageId, "__juce__complete", QuorvelBridgeDispatch::completionPayload (resultId, result));
                                        };
                                    },
                                    callObserver.load());
    }

    // Queues an event for one copy of the page and wakes its waiting poll; any thread.
    void pushEvent (const std::string& pageId, const juce::String& eventId, const juce::var& payload)
    {
        // Built before the lock is taken, so formatting a large result does not block the event
        // thread.
        const auto tail = QuorvelBridgePages::formatEvent (eventId, payload);
        std::vector<RequestHolder> woken;

        {
            std::lock_guard<std::mutex> lock (mutex);
            auto* page = pages.find (pageId);

            // An answer for a page that is no longer known is dropped, as nobody could poll for
            // it.
            if (closed || page == nullptr)
                return;

            QuorvelBridgePages::push (*page, tail);
            woken = takeSuspended ([&] (const Request& r) { return r.kind == Request::Kind::poll && r.pageId == pageId; });
        }

        // Resumed after the lock is left, because the event thread needs that lock to answer the
        // poll.
        for (auto& r : woken)
            MHD_resume_connection (r->connection);
    }

    //==============================================================================
    MHD_Result startPoll (MHD_Connection* connection, void** context)
    {
        auto request = std::make_shared<Request> (connection, Request::Kind::poll);
        request->pageId = readArgument (connection, "page");
        request->after = readInt64Argument (connection, "after");

        std::unique_lock<std::mutex> lock (mutex);
        auto* page = pages.find (request->pageId);

        if (page == nullptr)
            return refuse (connection, MHD_HTTP_NOT_FOUND);

        page->lastSeen = Clock::now();
        // The page sends the highest event id it has seen, so each new poll acknowledges the
        // earlier answer and lets those events go.
        QuorvelBridgePages::dropUpTo (*page, request->after);

        // Once closed, the poll is answered straight away, even with nothing queued: shutDown has
        // already emptied the list, and nobody would resume it.
        if (! page->events.empty() || closed)
        {
            const auto body = QuorvelBridgePages::eventsAsJson (*page);
            lock.unlock();
            return respond (connection, MHD_HTTP_OK, body, "application/json");
        }

        // Paired with the decrement in answerPoll when the request comes back.
        ++page->pollsWaiting;
        // Comes before the move below: the list takes its own share of the request while this
        // holder is still valid.
        setAside (request, Clock::now() + pollWait);
        *context = new RequestHolder (std::move (request));
        lock.unlock();
        // The timer has to recompute its next wake-up; with nothing set aside before, it waits
        // without a limit.
        changed.notify_all();
        return MHD_YES;
    }

    // Back from being set aside: an answer came, the wait ended or the server is closing.
    MHD_Result answerPoll (Request& request)
    {
        std::unique_lock<std::mutex> lock (mutex);
        auto* page = pages.find (request.pageId);

        if (page == nullptr)
            return refuse (request.connection, MHD_HTTP_NOT_FOUND);

        --page->pollsWaiting;
        // Refreshed at the end of the wait too, since up to 25 seconds have passed since the poll
        // arrived.
        page->lastSeen = Clock::now();
        const auto body = QuorvelBridgePages::eventsAsJson (*page);
        lock.unlock();
        return respond (request.connection, MHD_HTTP_OK, body, "application/json");
    }

    //==============================================================================
    // Resources come from the message thread; the request waits aside meanwhile.
    MHD_Result startResource (MHD_Connection* connection, const std::string& subPath, void** context)
    {
        auto request = std::make_shared<Request> (connection, Request::Kind::resource);
        request->subPath = subPath;

        {
            std::lock_guard<std::mutex> lock (mutex);

            if (closed)
                return refuse (connection, MHD_HTTP_SERVICE_UNAVAILABLE);

            // Set aside before the message is posted. Otherwise the provider could finish first,
            // find nothing to resume, and leave the request waiting for its deadline.
            setAside (request, Clock::now() + resourceWait);
        }

        *context = new RequestHolder (request);
        changed.notify_all();

        std::weak_ptr<Impl> weak = shared_from_this();
        // The callback holds the request strongly, so a result that comes after the timeout still
        // has somewhere to go, even if MHD has finished with the request.
        const bool posted = juce::MessageManager::callAsync ([weak, request]
        {
            auto self = weak.lock();

            if (self == nullptr)
                return;

            std::optional<Resource> result;

            // A closed server or a missing provider leaves the result empty but still goes through
            // finishResource.
            if (! self->closed && self->setup.resourceProvider != nullptr)
                result = self->setup.resourceProvider (juce::String::fromUTF8 (request->subPath.data(), (int) request->subPath.size()));

            self->finishResource (request, std::move (result));
        });

        // No callback will come, so the request is finished here at once and ends as 404 instead
        // of waiting 10 seconds.
        if (! posted)
            finishResource (request, std::nullopt);

        return MHD_YES;
    }

    void finishResource (const RequestHolder& request, std::optional<Resource> result)
    {
        std::vector<RequestHolder> woken;

        {
            std::lock_guard<std::mutex> lock (mutex);
            request->resource = std::move (result);
            request->resourceReady = true;
            // Matches this very request by address. If the timer or shutDown took it first, the
            // list comes back empty and it is not resumed twice.
            woken = takeSuspended ([&] (const Request& r) { return &r == request.get(); });
        }

        for (auto& r : woken)
            MHD_resume_connection (r->connection);
    }

    MHD_Result answerResource (Request& request)
    {
        std::optional<Resource> resource;

        {
            std::lock_guard<std::mutex> lock (mutex);

            if (! request.resourceReady || closed)
                return refuse (request.connection, MHD_HTTP_SERVICE_UNAVAILABLE);

            // Moved out so that the lock can be left before the page is built; registerPage takes
            // the same mutex, which is not recursive.
            resource = std::move (request.resource);
        }

        if (! resource.has_value())
            return refuse (request.connection, MHD_HTTP_NOT_FOUND);

        const auto registerPage = [this]
        {
            std::lock_guard<std::mutex> lock (mutex);
            return pages.add (Clock::now());
        };

        // The base is the origin, the token and the bridge prefix in turn, so it ends in "/" and
        // the script can append "emit" or "events".
        const auto served = serveQuorvelResource (std::move (*resource), setup.nativeIntegration, registerPage,
                                                  juce::String (admission->getOrigin() + "/" + admission->getToken() + bridgePrefix),
                                                  getFunctionNames());

        // The page could not be registered, so it is refused rather than sent without a working
        // bridge.
        if (! served.has_value())
            return refuse (request.connection, MHD_HTTP_SERVICE_UNAVAILABLE);

        return respond (request.connection, MHD_HTTP_OK, served->body, served->mimeType);
    }

    juce::StringArray getFunctionNames() const
    {
        juce::StringArray names;

        for (const auto& f : setup.nativeFunctions)
            names.add (f.first);

        return names;
    }

    //==============================================================================
    // Sets a request aside until it is resumed; called on the event thread, under the lock,
    // so nobody can resume it before it is suspended.
    void setAside (const RequestHolder& request, Clock::time_point deadline)
    {
        request->deadline = deadline;
        suspendedRequests.push_back (request);
        // The connection stays out of MHD's loop until someone who took the request from the list
        // resumes it.
        MHD_suspend_connection (request->connection);
    }

    // Under the lock: takes the set-aside requests that match, for resuming once the lock is left.
    template <typename Predicate>
    std::vector<RequestHolder> takeSuspended (Predicate&& matches)
    {
        // Being removed here is what gives a caller the right to resume: each entry is handed out
        // once, so two threads cannot both resume it.
        std::vector<RequestHolder> taken;

        for (auto it = suspendedRequests.begin(); it != suspendedRequests.end();)
        {
            if (matches (**it))
            {
                taken.push_back (std::move (*it));
                it = suspendedRequests.erase (it);
            }
            else
            {
                ++it;
            }
        }

        return taken;
    }

    // The timer thread: ends long polls that have waited their time, and resource requests
    // that the message thread has not answered in time.
    void resumeOverdueRequests()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! closed)
        {
            auto next = Clock::time_point::max();

            for (const auto& r : suspendedRequests)
                next = std::min (next, r->deadline);

            // The maximum stands for an empty list: there is no deadline, so it waits for a
            // notification.
            if (next == Clock::time_point::max())
                changed.wait (lock);
            else
                changed.wait_until (lock, next);

            // The wait may end early, through a new request or for no reason at all, so deadlines
            // are compared with the actual time.
            const auto now = Clock::now();
            auto overdue = takeSuspended ([now] (const Request& r) { return r.deadline <= now; });

            // A notification sent while the lock is open is not lost: the loop reads closed and
            // the deadlines again before it waits.
            lock.unlock();

            for (auto& r : overdue)
                MHD_resume_connection (r->connection);

            lock.lock();
        }
    }

    //==============================================================================
    MHD_Result respond (MHD_Connection* connection, unsigned int status, const std::string& body, const std::string& mime) const
    {
        // MHD must copy the bytes, because body may be gone before the answer has been sent.
        auto* response = MHD_create_response_from_buffer (body.size(), const_cast<char*> (body.data()), MHD_RESPMEM_MUST_COPY);

        if (response == nullptr)
            return MHD_NO;

        MHD_add_response_header (response, "Cache-Control", "no-store");
        MHD_add_response_header (response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header (response, "Referrer-Policy", "no-referrer");

        if (! mime.empty())
            MHD_add_response_header (response, "Content-Type", mime.c_str());

        // Sent only when an origin is configured and the request names one. The value is the
        // configured origin, not an echo of the request's header.
        if (setup.allowedOrigin.has_value() && readHeader (connection, "Origin") != nullptr)
            MHD_add_response_header (response, "Access-Control-Allow-Origin", setup.allowedOrigin->toRawUTF8());

        // A refused request's connection is closed: whatever was sent after it is never read.
        if (status >= 400)
            MHD_add_response_header (response, "Connection", "close");

        const auto result = MHD_queue_response (connection, status, response);
        // Gives up this function's reference; a queued response stays alive until MHD has sent it.
        MHD_destroy_response (response);
        return result;
    }

    MHD_Result refuse (MHD_Connection* connection, unsigned int status) const
    {
        return respond (connection, status, {}, "text/plain");
    }

    //==============================================================================
    Setup setup;
    // Written once in start, before admitting is set, and only read from then on.
    std::unique_ptr<QuorvelBridgeAdmission> admission;
    std::atomic<bool> admitting { false };  // set once admission exists
    int port = 0;
    MHD_Daemon* daemon = nullptr;
    std::thread timer;

    std::vector<Connection*> waitingConnections;  // oldest first; event thread only

    // Guards pages, suspendedRequests and the waiting state of each request. closed is set under
    // it too, but is atomic so that callbacks can read it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> closed { false };
    QuorvelBridgePages pages;
    std::vector<RequestHolder> suspendedRequests;
};

//==============================================================================
QuorvelBridgeServer::QuorvelBridgeServer (Setup setup)
    : impl (std::make_shared<Impl> (std::move (setup)))
{
    if (! impl->start())
    {
        // Cleans up whatever start had begun, such as a daemon without a usable port. The object
        // stays usable and reports that it is not running.
        impl->shutDown();
        impl->port = 0;
    }
}

QuorvelBridgeServer::~QuorvelBridgeServer()
{
    // Waits for the timer and MHD's thread to end, so neither touches the server afterwards.
    impl->shutDown();
}

bool QuorvelBridgeServer::isRunning() const noexcept { return impl->port > 0 && impl->daemon != nullptr; }
int QuorvelBridgeServer::getPort() const noexcept { return impl->port; }

juce::String QuorvelBridgeServer::getRoot() const
{
    // Checked first because admission does not exist after a failed start.
    return isRunning() ? juce::String (impl->admission->getOrigin() + "/" + impl->admission->getToken() + "/") : juce::String();
}

const QuorvelBridgeDispatch::NativeFunctions& QuorvelBridgeServer::getNativeFunctions() const noexcept
{
    // A reference into the server's own setup, valid only while the server lives.
    return impl->setup.nativeFunctions;
}

void QuorvelBridgeServer::setCallObserver (CallObserver observer) noexcept
{
    // Takes effect for all servers with the next batch that is dispatched.
    callObserver = observer;
}
