#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 with a free port, for the gateway's tests. It
// records each request exactly as it arrived: method, target (path with query), the
// header lines in the order sent, and the body bytes. cpp-httplib keeps headers in a
// sorted map, so their order, which the tests check, would be lost there.
struct RecordedRequest
{
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (case-insensitive), empty when absent.
    std::string header (const std::string& name) const;
    bool hasHeader (const std::string& name) const;
};

struct CannedResponse
{
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool dropConnection = false;  // close without answering
};

class LoopbackHttpServer
{
public:
    using Handler = std::function<CannedResponse (const RecordedRequest&)>;

    explicit LoopbackHttpServer (Handler handler = {});
    ~LoopbackHttpServer();

    int port() const                { return listenPort; }
    std::string baseUrl() const     { return "http://127.0.0.1:" + std::to_string (listenPort); }

    std::vector<RecordedRequest> requests() const;
    int connectionCount() const     { return connections.load(); }

    // Blocks until n requests have been recorded or the time is up.
    bool waitForRequests (size_t n, int timeoutMs) const;

private:
    void acceptLoop();
    void serve (int socket);

    Handler handler;
    int listenSocket = -1, listenPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    mutable std::mutex lock;
    std::vector<RecordedRequest> recorded;
    std::vector<std::thread> workers;
    std::thread acceptor;
};

// A loopback port that is bound but not listening: a connection to it is refused at once,
// and no other test can take the port while this object lives.
class RefusingLoopbackPort
{
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();

    std::string baseUrl() const     { return "http://127.0.0.1:" + std::to_string (boundPort); }

private:
    int socketHandle = -1, boundPort = 0;
};
