/*
 * Turns what a resource provider returned into what goes over the wire. Non-HTML data passes
 * through with its MIME type; an HTML page is first registered, then gets a script filled in with
 * its own id and inserted near the top of its text. Registration has to come first because the
 * script carries the id, and without an id there is no answer at all.
 */
#include "QuorvelBridgeResources.h"
#include "QuorvelBridgeJson.h"
#include "QuorvelBridgeScriptText.h"
#include "QuorvelBridgeServer.h"

#include <algorithm>
#include <cctype>

namespace
{
// Position just past the '>' of the first opening tag with this name, or npos.
size_t findAfterOpeningTag (const std::string& lower, const std::string& name)
{
    for (size_t at = lower.find ("<" + name); at != std::string::npos; at = lower.find ("<" + name, at + 1))
    {
        const auto next = at + 1 + name.size();

        // The name must end here, or a longer tag would match. In "<header><head>" the search for
        // "head" meets 'e' at 5 and goes on, then '>' at 13, and returns 14.
        if (next < lower.size() && (lower[next] == '>' || std::isspace ((unsigned char) lower[next])))
        {
            const auto close = lower.find ('>', next);
            return close == std::string::npos ? std::string::npos : close + 1;
        }
    }

    return std::string::npos;
}
} // namespace

juce::String makeQuorvelBridgeScript (const juce::String& base, const juce::String& pageId,
                                      const juce::StringArray& functionNames)
{
    juce::Array<juce::var> names;

    for (const auto& name : functionNames)
        names.add (name);

    // Inside a script element "</" must not appear; JSON allows "<\/" in its place.
    const auto json = [] (const juce::var& v) { return juce::String (toQuorvelJson (v)).replace ("</", "<\\/"); };

    return juce::String::fromUTF8 (quorvelBridgeScriptText)
        .replace ("QUORVEL_BASE", json (base))
        .replace ("QUORVEL_PAGE", json (pageId))
        .replace ("QUORVEL_FUNCTIONS", json (juce::var (names)))
        .replace ("QUORVEL_MAX_BATCH_CALLS", juce::String (QuorvelBridgeServer::maxCallsPerEmit))
        // A character is at most three bytes of UTF-8: a batch stays well under the body limit.
        .replace ("QUORVEL_MAX_BATCH_CHARS", juce::String ((juce::int64) QuorvelBridgeServer::maxBodyBytes / 4));
}

std::string injectQuorvelBridgeScript (const std::string& html, const juce::String& script)
{
    std::string lower (html);
    // Lowering byte by byte keeps the length, so a position found in the copy is valid in the
    // original html.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    auto at = findAfterOpeningTag (lower, "head");

    if (at == std::string::npos)
        at = findAfterOpeningTag (lower, "html");

    if (at == std::string::npos)
        at = findAfterOpeningTag (lower, "!doctype");

    if (at == std::string::npos)
        at = 0;

    const auto element = "<script>" + script.toStdString() + "</script>";
    return html.substr (0, at) + element + html.substr (at);
}

std::optional<QuorvelServedResource> serveQuorvelResource (QuorvelWebResource resource, bool withBridge,
                                                           const std::function<std::string()>& registerPage,
                                                           const juce::String& bridgeBase,
                                                           const juce::StringArray& functionNames)
{
    QuorvelServedResource served { std::string (reinterpret_cast<const char*> (resource.data.data()), resource.data.size()),
                                   resource.mimeType.isNotEmpty() ? resource.mimeType.toStdString()
                                                                  : std::string ("application/octet-stream") };

    // The test is on the start of the type, so "text/html; charset=utf-8" counts as a page. A
    // resource whose provider named no type never gets the script.
    if (! withBridge || ! resource.mimeType.startsWithIgnoreCase ("text/html"))
        return served;

    const auto pageId = registerPage();

    // An empty id means the page was not registered; a script without a valid id could neither
    // emit nor poll.
    if (pageId.empty())
        return std::nullopt;

    served.body = injectQuorvelBridgeScript (served.body, makeQuorvelBridgeScript (bridgeBase, juce::String (pageId), functionNames));
    return served;
}
