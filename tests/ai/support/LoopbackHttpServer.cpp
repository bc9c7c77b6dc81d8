#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace
{
    bool equalsIgnoringCase (const std::string& a, const std::string& b)
    {
        return a.size() == b.size()
            && std::equal (a.begin(), a.end(), b.begin(),
                           [] (char x, char y) { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
    }

    int boundLoopbackSocket (int& port)
    {
        const auto s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            throw std::runtime_error ("socket failed");

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;

        if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
            throw std::runtime_error ("bind failed");

        socklen_t length = sizeof (address);
        ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        return s;
    }

    void sendAll (int s, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            const auto n = ::send (s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += (size_t) n;
        }
    }

    const char* reasonFor (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 303: return "See Other";
            case 307: return "Temporary Redirect";
            case 308: return "Permanent Redirect";
            case 401: return "Unauthorized";
            case 404: return "Not Found";
            case 429: return "Too Many Requests";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }
}

std::string RecordedRequest::header (const std::string& name) const
{
    for (auto& h : headers)
        if (equalsIgnoringCase (h.first, name))
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader (const std::string& name) const
{
    return std::any_of (headers.begin(), headers.end(), [&] (auto& h) { return equalsIgnoringCase (h.first, name); });
}

LoopbackHttpServer::LoopbackHttpServer (Handler h)
    : handler (std::move (h))
{
    if (! handler)
        handler = [] (const RecordedRequest&) { return CannedResponse { 200, "{}", {}, false }; };

    listenSocket = boundLoopbackSocket (listenPort);
    ::listen (listenSocket, 16);
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stopping = true;
    acceptor.join();
    ::close (listenSocket);

    for (auto& w : workers)
        w.join();
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> sl (lock);
    return recorded;
}

bool LoopbackHttpServer::waitForRequests (size_t n, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (std::chrono::steady_clock::now() < end)
    {
        {
            std::lock_guard<std::mutex> sl (lock);
            if (recorded.size() >= n)
                return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

void LoopbackHttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listenSocket, POLLIN, 0 };

        if (::poll (&p, 1, 20) <= 0)
            continue;

        const auto s = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            continue;

        ++connections;
        workers.emplace_back ([this, s] { serve (s); ::close (s); });
    }
}

void LoopbackHttpServer::serve (int s)
{
    timeval timeout { 10, 0 };
    ::setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

    std::string data;
    char buffer[4096];
    size_t headerEnd;

    while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
    {
        const auto n = ::recv (s, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return;
        data.append (buffer, (size_t) n);
    }

    RecordedRequest request;
    const auto head = data.substr (0, headerEnd);
    size_t lineStart = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineStart);
    const auto firstSpace = requestLine.find (' ');
    const auto secondSpace = requestLine.find (' ', firstSpace + 1);
    request.method = requestLine.substr (0, firstSpace);
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);

    while (lineStart != std::string::npos && lineStart < head.size())
    {
        const auto next = head.find ("\r\n", lineStart + 2);
        const auto line = head.substr (lineStart + 2, (next == std::string::npos ? head.size() : next) - lineStart - 2);
        const auto colon = line.find (':');

        if (colon != std::string::npos)
        {
            auto value = line.substr (colon + 1);
            value.erase (0, value.find_first_not_of (' '));
            request.headers.emplace_back (line.substr (0, colon), value);
        }

        lineStart = next;
    }

    if (request.header ("Expect") == "100-continue")
        sendAll (s, "HTTP/1.1 100 Continue\r\n\r\n");

    const auto contentLength = request.hasHeader ("Content-Length") ? std::stoul (request.header ("Content-Length")) : 0ul;
    request.body = data.substr (headerEnd + 4);

    while (request.body.size() < contentLength)
    {
        const auto n = ::recv (s, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        request.body.append (buffer, (size_t) n);
    }

    {
        std::lock_guard<std::mutex> sl (lock);
        recorded.push_back (request);
    }

    const auto response = handler (request);

    if (response.dropConnection)
        return;

    std::string out = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonFor (response.status) + "\r\n";
    out += "Content-Length: " + std::to_string (response.body.size()) + "\r\nConnection: close\r\n";

    for (auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";

    out += "\r\n" + response.body;
    sendAll (s, out);
    ::shutdown (s, SHUT_WR);
}

RefusingLoopbackPort::RefusingLoopbackPort()
{
    socketHandle = boundLoopbackSocket (boundPort);
}

RefusingLoopbackPort::~RefusingLoopbackPort()
{
    ::close (socketHandle);
}
