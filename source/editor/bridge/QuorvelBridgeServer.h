#pragma once

#include <juce_events/juce_events.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The loopback HTTP server behind one browser view: it serves the view's resources and
    carries the page's native-function calls and their answers.

    It listens on 127.0.0.1 only, on a free port, and answers only requests whose path starts
    with the view's secret token (256 bits from the OS's secure random source), whose Host
    header names exactly this address and port, and whose Origin, when present, is the
    root's own. Resource requests and native functions run on the message thread; the
    server's worker threads never wait for a native function to answer, so slow calls
    cannot hold up others.
*/
class QuorvelBridgeServer
{
public:
    using Completion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, Completion)>;

    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;

    struct Setup
    {
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        bool nativeIntegration = false;
        std::vector<std::pair<juce::String, NativeFunction>> nativeFunctions;
    };

    /** Starts listening before it returns; check isRunning. Called on the message thread. */
    explicit QuorvelBridgeServer (Setup setup);

    /** Stops answering, drops every pending answer and joins the server's threads. */
    ~QuorvelBridgeServer();

    bool isRunning() const noexcept;
    int getPort() const noexcept;

    /** "http://127.0.0.1:PORT/TOKEN/": the address under which the resources are served. */
    juce::String getRoot() const;

    /** The native functions, in registration order. */
    const std::vector<std::pair<juce::String, NativeFunction>>& getNativeFunctions() const noexcept;

    /** The most a request body may hold. */
    static constexpr size_t maxBodyBytes = 32u * 1024u * 1024u;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (QuorvelBridgeServer)
};

/** Compares two texts in time that depends only on their lengths. */
bool quorvelTokensMatch (const std::string& a, const std::string& b) noexcept;
