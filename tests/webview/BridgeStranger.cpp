// A local process without the token that holds connections to a bridge server: idle ones that
// never send a byte, and slow ones that send one byte of a never-ending header every second.
// Whatever the server closes is opened again at once. Prints "holding" once all are open, then
// every 5 s "open <n> reopened <n>"; ends after the given seconds, or with its parent.
// Loopback only.
//   quorvel_bridge_stranger PORT IDLE SLOW SECONDS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
int port = 0;

int openConnection()
{
    const int fd = socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    return fd;
}

struct Held
{
    bool slow = false;
    int fd = -1;
    size_t sent = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s PORT IDLE SLOW SECONDS\n", argv[0]);
        return 2;
    }

    prctl (PR_SET_PDEATHSIG, SIGKILL);
    port = std::atoi (argv[1]);
    const int idle = std::atoi (argv[2]), slow = std::atoi (argv[3]), seconds = std::atoi (argv[4]);
    const std::string header = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\nX-Slow: ";

    std::vector<Held> held ((size_t) (idle + slow));

    for (size_t i = 0; i < held.size(); ++i)
    {
        held[i].slow = (int) i >= idle;
        held[i].fd = openConnection();
    }

    std::printf ("holding %d idle and %d slow connections\n", idle, slow);
    std::fflush (stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    auto nextByte = std::chrono::steady_clock::now();
    long reopened = 0;
    int report = 0;

    while (std::chrono::steady_clock::now() < end)
    {
        std::vector<pollfd> fds;

        for (const auto& h : held)
            fds.push_back ({ h.fd, POLLIN, 0 });

        poll (fds.data(), fds.size(), 100);

        for (size_t i = 0; i < held.size(); ++i)
        {
            // The server answered or closed: drain it, and open another in its place.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            char buffer[4096];
            const auto n = recv (held[i].fd, buffer, sizeof (buffer), 0);

            if (n <= 0 || held[i].slow)
            {
                close (held[i].fd);
                held[i].fd = openConnection();
                held[i].sent = 0;
                ++reopened;
            }
        }

        if (std::chrono::steady_clock::now() >= nextByte)
        {
            nextByte += std::chrono::seconds (1);

            for (auto& h : held)
            {
                if (! h.slow)
                    continue;

                const char c = h.sent < header.size() ? header[h.sent] : 'a';

                if (send (h.fd, &c, 1, MSG_NOSIGNAL) == 1)
                    ++h.sent;
            }

            int open = 0;

            for (const auto& h : held)
                open += h.fd >= 0 ? 1 : 0;

            if (++report % 5 == 0)
            {
                std::printf ("open %d reopened %ld\n", open, reopened);
                std::fflush (stdout);
            }
        }
    }

    for (const auto& h : held)
        close (h.fd);

    return 0;
}
