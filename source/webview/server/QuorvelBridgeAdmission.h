#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/** Who may reach a view's bridge server, settled from a request's headers before any of its
    body is read. The server hands the headers over; nothing here knows the HTTP library.

    A request is admitted when its one Host header names exactly this server's address and port
    (another site's page, or a DNS-rebound name, gets nothing), its Origin, when it has one, is the
    server's own or the one the view allows, and its path begins with "/TOKEN/".
*/
class QuorvelBridgeAdmission
{
public:
    /** For the server at 127.0.0.1:port whose token is token. */
    QuorvelBridgeAdmission (std::string token, int port, std::optional<std::string> allowedOrigin);

    /** What admission looks at: the request target as sent, and every Host and Origin header. */
    struct Request
    {
        std::string url;
        std::vector<std::string> hosts, origins;
    };

    /** 0 when admitted, else the status to refuse with: 403 for another Host or Origin (or more
        than one of either), 404 for a path without the token. A wrong token is compared in full
        all the same, in time that depends only on the lengths.
    */
    unsigned int check (const Request& request) const;

    /** The part of an admitted request's path below the root: "/" and what follows. */
    std::string pathBelowRoot (const std::string& url) const;

    /** 0 when an emit's body may be read, else the refusal's status: 415 for a compressed body
        (a small transfer could unpack into a huge one), 501 for a transfer coding other than
        chunked, 400 for two lengths of one body (how one request hides another) or a batch
        number that is not a positive integer, 413 for a declared length past maxBodyBytes.
        Each argument is the header's or the query argument's text, null when absent.
    */
    static unsigned int checkEmit (const char* contentEncoding, const char* transferEncoding,
                                   const char* contentLength, const char* batch, size_t maxBodyBytes);

    /** "http://127.0.0.1:PORT": the origin of the pages this server serves. */
    const std::string& getOrigin() const noexcept { return origin; }
    const std::string& getToken() const noexcept { return token; }

private:
    std::string token, hostHeader, origin;
    std::optional<std::string> allowedOrigin;
};
