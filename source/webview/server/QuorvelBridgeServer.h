#pragma once

#include "QuorvelBridgeDispatch.h"
#include "QuorvelWebResource.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <memory>
#include <optional>

/** The loopback HTTP server behind one browser view: it serves the view's resources and
    carries the page's native-function calls and their answers.

    It listens on 127.0.0.1 only, on a free port, and answers only requests whose path starts
    with the view's secret token (256 bits from the OS's secure random source), whose one Host
    header names exactly this address and port, and whose Origin, when present, is the root's
    own. Every refusal closes its connection, so nothing sent after a refused request is read.
    One event thread serves every connection; resources and native functions run on the
    message thread, and requests that wait for it (or for an answer, in the long poll) are set
    aside without holding up the others. A connection that has not yet made an admitted
    request costs a small, bounded amount of memory and no thread, and the oldest of them are
    closed when too many wait.
*/
class QuorvelBridgeServer
{
public:
    using Completion = QuorvelBridgeDispatch::Completion;
    using NativeFunction = QuorvelBridgeDispatch::NativeFunction;

    using Resource = QuorvelWebResource;
    using ResourceProvider = QuorvelWebResourceProvider;

    struct Setup
    {
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        bool nativeIntegration = false;
        QuorvelBridgeDispatch::NativeFunctions nativeFunctions;
    };

    /** Starts listening before it returns; check isRunning. Called on the message thread. */
    explicit QuorvelBridgeServer (Setup setup);

    /** Stops answering, drops every pending answer and closes every connection at once. */
    ~QuorvelBridgeServer();

    bool isRunning() const noexcept;
    int getPort() const noexcept;

    /** "http://127.0.0.1:PORT/TOKEN/": the address under which the resources are served. */
    juce::String getRoot() const;

    /** The native functions, in registration order. */
    const QuorvelBridgeDispatch::NativeFunctions& getNativeFunctions() const noexcept;

    /** The most a request body may hold, however it is sent. */
    static constexpr size_t maxBodyBytes = 32u * 1024u * 1024u;

    /** The most calls one emit may carry (the page's script sends larger outboxes in parts). */
    static constexpr int maxCallsPerEmit = 1000;

    /** While a page has this many bytes of answers it has not fetched, its emits are refused
        (429) until its poll has taken them.
    */
    static constexpr size_t maxQueuedBytesPerPage = 8u * 1024u * 1024u;

    /** Test programs only: called on the message thread with the name of every registered
        function a page calls, before it runs. Nothing in the plug-in sets it.
    */
    using CallObserver = QuorvelBridgeDispatch::CallObserver;
    static void setCallObserver (CallObserver observer) noexcept;

private:
    struct Impl;
    std::shared_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (QuorvelBridgeServer)
};
