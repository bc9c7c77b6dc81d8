#pragma once

#include "QuorvelBridgeServer.h"

#include <httplib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>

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
        httplib::Client c (host, port);
        c.set_read_timeout (30, 0);
        return c;
    }

    // The page id its bridge script was given, from an HTML answer ("" when none).
    static std::string pageIdIn (const std::string& html)
    {
        const auto at = html.find ("page = ");

        if (at == std::string::npos)
            return {};

        auto id = juce::String (html.substr (at + 7, 80)).upToFirstOccurrenceOf (",", false, false).trim();
        return id.unquoted().toStdString();
    }

    // Loads the page and returns the page id its bridge script was given ("" when none).
    std::string loadPage (std::string* htmlOut = nullptr) const
    {
        auto c = client();
        auto res = c.Get (base);

        if (! res || res->status != 200)
            return {};

        if (htmlOut != nullptr)
            *htmlOut = res->body;

        return pageIdIn (res->body);
    }

    std::string emitPath (const std::string& page, juce::int64 batch = -1) const
    {
        return base + "__juce__/emit?page=" + page + (batch >= 0 ? "&batch=" + std::to_string (batch) : std::string());
    }

    static std::string invokeJson (const juce::String& name, const juce::Array<juce::var>& params, int resultId)
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("name", name);
        payload->setProperty ("params", params);
        payload->setProperty ("resultId", resultId);

        auto* event = new juce::DynamicObject();
        event->setProperty ("eventId", "__juce__invoke");
        event->setProperty ("payload", juce::var (payload));
        return juce::JSON::toString (juce::var (event), true).toStdString();
    }

    int invoke (const std::string& page, const juce::String& name, const juce::Array<juce::var>& params, int resultId,
                juce::int64 batch = -1) const
    {
        return emitRaw (page, "[" + invokeJson (name, params, resultId) + "]", batch);
    }

    int emitRaw (const std::string& page, const std::string& body, juce::int64 batch = -1) const
    {
        auto c = client();
        auto res = c.Post (emitPath (page, batch).c_str(), body, "application/json");
        return res ? res->status : -1;
    }

    // One long poll: the events after `after`, as the page receives them.
    juce::var poll (const std::string& page, juce::int64 after, std::string* rawOut = nullptr, int* statusOut = nullptr) const
    {
        auto c = client();
        auto res = c.Get ((base + "__juce__/events?page=" + page + "&after=" + std::to_string (after)).c_str());

        if (statusOut != nullptr)
            *statusOut = res ? res->status : -1;

        if (! res || res->status != 200)
            return {};

        if (rawOut != nullptr)
            *rawOut = res->body;

        return juce::JSON::parse (juce::String::fromUTF8 (res->body.data(), (int) res->body.size()));
    }

    // Calls a native function and waits for its answer; returns the "result" of "__juce__complete".
    juce::var call (const std::string& page, const juce::String& name, const juce::Array<juce::var>& params,
                    std::string* rawOut = nullptr)
    {
        const int id = nextId++;

        if (invoke (page, name, params, id) != 204)
            return juce::var ("invoke failed");

        return awaitAnswer (page, id, rawOut);
    }

    juce::var awaitAnswer (const std::string& page, int id, std::string* rawOut = nullptr)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto events = poll (page, lastEvent, rawOut);

            if (! events.isArray())
                return juce::var ("poll failed");

            for (const auto& e : *events.getArray())
            {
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

// Bare sockets, with system calls only (the senders of sendFromOtherProcesses are forked).
namespace RawSocket
{
    // A socket connected to 127.0.0.1:port, or -1.
    inline int connectToLoopback (int port)
    {
        const int fd = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            close (fd);
            return -1;
        }

        return fd;
    }

    // False once the peer has closed (or reset) the connection.
    inline bool sendAll (int fd, const std::string& bytes)
    {
        size_t sent = 0;

        while (sent < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }
} // namespace RawSocket

// A bare TCP connection to the server, for what no HTTP client library will send.
struct RawConnection
{
    explicit RawConnection (int port)
        : fd (RawSocket::connectToLoopback (port))
    {
        const int one = 1;
        setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    }

    ~RawConnection() { if (fd >= 0) close (fd); }

    // False once the server has closed (or reset) the connection.
    bool send (const std::string& bytes) { return RawSocket::sendAll (fd, bytes); }

    // Everything the server sends until it closes the connection, or until it has been quiet
    // for quietMs; closedByServer tells which.
    std::string receive (int quietMs = 1500)
    {
        std::string received;
        char buffer[65536];

        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };

            if (::poll (&p, 1, quietMs) <= 0)
                return received;

            const auto n = recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
            {
                closedByServer = true;
                return received;
            }

            received.append (buffer, (size_t) n);
        }
    }

    // The status codes of the HTTP responses in a received text, in order.
    static std::vector<int> statusesIn (const std::string& received)
    {
        std::vector<int> statuses;

        for (auto at = received.find ("HTTP/1.1 "); at != std::string::npos; at = received.find ("HTTP/1.1 ", at + 1))
            statuses.push_back (std::atoi (received.c_str() + at + 9));

        return statuses;
    }

    int fd = -1;
    bool closedByServer = false;
};

/** Sends one request text again and again from child processes (senders at once, each sending
    it count times on connections of its own), so that the memory the sending takes is not the
    server's process's. The children use only system calls; returns the 2xx answers counted.
*/
inline int sendFromOtherProcesses (int port, const std::string& request, int senders, int count)
{
    std::vector<pid_t> children;

    for (int s = 0; s < senders; ++s)
    {
        const auto child = fork();

        if (child != 0)
        {
            children.push_back (child);
            continue;
        }

        int answered = 0;

        for (int i = 0; i < count; ++i)
        {
            const int fd = RawSocket::connectToLoopback (port);

            if (fd >= 0)
            {
                RawSocket::sendAll (fd, request);
                char answer[256];
                const auto n = recv (fd, answer, sizeof (answer), 0);
                answered += (n > 10 && answer[9] == '2') ? 1 : 0;
                close (fd);
            }
        }

        _exit (answered);
    }

    int answered = 0;

    for (auto child : children)
    {
        int status = 0;
        waitpid (child, &status, 0);
        answered += WIFEXITED (status) ? WEXITSTATUS (status) : 0;
    }

    return answered;
}
