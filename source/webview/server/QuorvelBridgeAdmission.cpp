/*
 * Compares a request's headers and path with strings built once from the port and token, and
 * answers with 0 or an HTTP status. check comes first, and pathBelowRoot relies on its 0;
 * checkEmit needs no object and looks at an emit's headers and batch number.
 */
#include "QuorvelBridgeAdmission.h"
#include "QuorvelBridgeRandom.h"

#include <juce_core/juce_core.h>

// origin is built from hostHeader, so hostHeader must stay declared before it in the class.
QuorvelBridgeAdmission::QuorvelBridgeAdmission (std::string t, int port, std::optional<std::string> allowed)
    : token (std::move (t)),
      hostHeader ("127.0.0.1:" + std::to_string (port)),
      origin ("http://" + hostHeader),
      allowedOrigin (std::move (allowed))
{
}

unsigned int QuorvelBridgeAdmission::check (const Request& request) const
{
    if (request.hosts.size() != 1 || request.hosts.front() != hostHeader)
        return 403;

    if (request.origins.size() > 1)
        return 403;

    // An empty allowedOrigin equals no string, so without one just the server's own origin passes.
    if (request.origins.size() == 1 && request.origins.front() != origin && request.origins.front() != allowedOrigin)
        return 403;

    const auto& url = request.url;
    // A target too short for the token is replaced by zeros of the token's length, so the
    // comparison still runs. With token "ab", "/ab/x" gives "ab" here, and url[3] must be the
    // second slash.
    const auto candidate = url.size() > token.size() + 1 ? url.substr (1, token.size()) : std::string (token.size(), '\0');
    const bool tokenOk = quorvelTokensMatch (candidate, token)
                         && url.size() > token.size() + 1 && url[0] == '/' && url[token.size() + 1] == '/';

    return tokenOk ? 0 : 404;
}

std::string QuorvelBridgeAdmission::pathBelowRoot (const std::string& url) const
{
    // For token "ab", "/ab/x" becomes "/x". substr throws on a target shorter than the offset, so
    // check must have admitted it.
    return url.substr (token.size() + 1);
}

unsigned int QuorvelBridgeAdmission::checkEmit (const char* contentEncoding, const char* transferEncoding,
                                                const char* contentLength, const char* batch, size_t maxBodyBytes)
{
    if (contentEncoding != nullptr && ! juce::String (contentEncoding).equalsIgnoreCase ("identity"))
        return 415;

    if (transferEncoding != nullptr && ! juce::String (transferEncoding).equalsIgnoreCase ("chunked"))
        return 501;

    if (transferEncoding != nullptr && contentLength != nullptr)
        return 400;

    if (contentLength != nullptr && juce::String (contentLength).getLargeIntValue() > (juce::int64) maxBodyBytes)
        return 413;

    // Batch numbers start at 1; a batch without one is run whatever came before it.
    if (batch != nullptr && (! juce::String (batch).containsOnly ("0123456789") || juce::String (batch).getLargeIntValue() <= 0))
        return 400;

    return 0;
}
