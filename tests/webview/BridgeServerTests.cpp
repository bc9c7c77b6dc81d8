// The loopback bridge against a real server: who may reach it, what the page's calls do, and
// how it holds under hostile input and load.
#include "BridgeFigures.h"
#include "BridgeTestClient.h"
#include "TestMessageLoop.h"
#include "QuorvelBridgeJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <limits>
#include <thread>

namespace
{
using BridgeFigures::Clock;
using BridgeFigures::msSince;
using BridgeFigures::percentile;
using BridgeFigures::statusKb;

// The page's own script reads window.__JUCE__ while the head is parsed, so a bridge placed after
// it would come too late. Its text, var first, is the mark the order of the two is checked
// against.
const std::string testPage = "<!DOCTYPE html><html><head><title>t</title><script>var first = window.__JUCE__;</script></head><body></body></html>";

// A running server with a small resource provider and four native functions. The callbacks capture
// this and write to the members, so the fixture must outlive its server. The counters are atomic
// because the test's thread reads them while callbacks raise them; held and record have no lock
// and are touched on the message thread.
struct Fixture
{
    Fixture()
    {
        QuorvelBridgeServer::Setup setup;
        setup.nativeIntegration = true;
        setup.resourceProvider = [this] (const juce::String& path) -> std::optional<QuorvelBridgeServer::Resource>
        {
            // Counted before the path is looked at, so a request for a path the provider lacks
            // still shows up. A refusal that should come earlier must leave this number unchanged.
            ++resourceCalls;

            if (path == "/" || path == "/index.html")
            {
                std::vector<std::byte> data (testPage.size());
                std::memcpy (data.data(), testPage.data(), data.size());
                return QuorvelBridgeServer::Resource { std::move (data), "text/html" };
            }

            // A zero byte and a 255: a body cut at the first zero or treated as text would not
            // come back as these two bytes.
            if (path == "/data.bin")
                return QuorvelBridgeServer::Resource { { std::byte (0), std::byte (255) }, "application/octet-stream" };

            return std::nullopt;
        };
        setup.nativeFunctions.emplace_back ("echo", [this] (const juce::Array<juce::var>& args, auto completion)
        {
            ++functionCalls;
            // With no arguments, args[0] is a default var, which the page receives as null.
            completion (args[0]);
        });
        setup.nativeFunctions.emplace_back ("slow", [this] (const juce::Array<juce::var>&, auto completion)
        {
            ++functionCalls;
            // Keeps the completion instead of calling it, so the call stays open for as long as
            // the test wants.
            held.push_back (std::move (completion));
        });
        setup.nativeFunctions.emplace_back ("count", [this] (const juce::Array<juce::var>& args, auto completion)
        {
            ++functionCalls;
            // Answers with the number of arguments, not their content, so a test can send a huge
            // argument and get a tiny answer.
            completion (args.size());
        });
        setup.nativeFunctions.emplace_back ("record", [this] (const juce::Array<juce::var>& args, auto completion)
        {
            ++functionCalls;
            // Keeps order and repeats visible: a batch run twice would leave its word here twice.
            record.add (args[0].toString());
            completion (record.size());
        });

        // The lambda moves from setup by reference, so it must have finished before the
        // constructor returns and setup goes out of scope.
        onMessageThread ([&] { server = std::make_unique<QuorvelBridgeServer> (std::move (setup)); });
    }

    ~Fixture()
    {
        // The server goes first, so its functions can no longer add to held or record. Left to the
        // members' own order of destruction, the reverse of their declaration, both would be gone
        // before the server.
        onMessageThread ([&] { server.reset(); held.clear(); });
    }

    // Drains the message thread first, so that calls already waiting there have run, then reads
    // record on that same thread because it has no lock.
    juce::String recorded()
    {
        juce::String text;
        drainMessageThread();
        onMessageThread ([&] { text = record.joinIntoString (","); });
        return text;
    }

    std::unique_ptr<QuorvelBridgeServer> server;
    std::atomic<int> resourceCalls { 0 }, functionCalls { 0 };
    std::vector<QuorvelBridgeServer::Completion> held;  // message thread only
    juce::StringArray record;                           // message thread only
};

juce::String tokenOf (const juce::String& root)
{
    return root.fromFirstOccurrenceOf ("/", false, false).fromFirstOccurrenceOf ("/", false, false)
               .fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false);
}

// Linux keeps one directory per thread of the process here. Server and test share the process, so
// the number means something only when compared with an earlier one.
int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

// Counts the descriptors of this process whose link reads socket:. A client in the test itself
// adds its own end of a connection; one in another process adds only the server's.
int openSockets()
{
    int sockets = 0;

    for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false))
        sockets += fd.getLinkedTarget().getFileName().startsWith ("socket:") ? 1 : 0;

    return sockets;
}

// The length is worked out from body and appended after headers, so headers must end each of its
// lines with CRLF and carry no Content-Length. Nothing else is added, not even a Host.
std::string requestText (const std::string& method, const std::string& path, const std::string& headers, const std::string& body)
{
    return method + " " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
}
} // namespace

TEST (BridgeServer, ListensOnLoopbackUnderALongRandomToken)
{
    // Two servers live at the same time, so their ports have to differ and their tokens can be
    // compared.
    Fixture a, b;
    ASSERT_TRUE (a.server->isRunning());

    const auto root = a.server->getRoot();
    EXPECT_TRUE (root.startsWith ("http://127.0.0.1:" + juce::String (a.server->getPort()) + "/"));
    EXPECT_TRUE (root.endsWith ("/"));

    const auto token = tokenOf (root);
    EXPECT_EQ (token.length(), 64);  // 256 bits
    EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));
    EXPECT_NE (token, tokenOf (b.server->getRoot()));
    EXPECT_NE (a.server->getPort(), b.server->getPort());
}

TEST (BridgeServer, RefusesRequestsWithoutTheTokenOrFromElsewhere)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    // The base path is a slash, the token and a slash, so the 64 characters from index 1 are the
    // token.
    const auto token = page.base.substr (1, 64);
    const auto port = std::to_string (page.port);
    auto wrongToken = token;
    // The replacement is sure to differ and is still a hex digit, so the case fails for its value
    // and not for its form.
    wrongToken[10] = wrongToken[10] == 'a' ? 'b' : 'a';

    struct Case { const char* what; std::string method, path; httplib::Headers headers; int expected; };
    // A wrong Host or Origin gives 403, a missing or wrong token and an unknown path give 404, and
    // a method that resources do not take gives 405.
    const std::vector<Case> cases {
        { "the root", "GET", page.base, {}, 200 },
        { "the document by name", "GET", page.base + "index.html", {}, 200 },
        { "the same origin", "GET", page.base, { { "Origin", "http://127.0.0.1:" + port } }, 200 },
        { "no token", "GET", "/index.html", {}, 404 },
        { "a token off by one character", "GET", "/" + wrongToken + "/", {}, 404 },
        { "the token in capitals", "GET", "/" + juce::String (token).toUpperCase().toStdString() + "/", {}, 404 },
        { "the token without its slash", "GET", "/" + token, {}, 404 },
        { "half the token", "GET", "/" + token.substr (0, 32) + "/", {}, 404 },
        { "the token with more after it", "GET", "/" + token + "x/", {}, 404 },
        { "the token's prefix and a path", "GET", "/" + token.substr (0, 63) + "/index.html", {}, 404 },
        { "an emit without the token", "POST", "/__juce__/emit?page=1", {}, 404 },
        { "a rebound host name", "GET", page.base, { { "Host", "attacker.example:" + port } }, 403 },
        { "localhost by name", "GET", page.base, { { "Host", "localhost:" + port } }, 403 },
        { "the address without its port", "GET", page.base, { { "Host", "127.0.0.1" } }, 403 },
        { "another site's page", "GET", page.base, { { "Origin", "http://attacker.example" } }, 403 },
        { "a sandboxed page", "GET", page.base, { { "Origin", "null" } }, 403 },
        { "another local port", "POST", page.base + "__juce__/emit?page=1", { { "Origin", "http://127.0.0.1:1" } }, 403 },
        { "the origin over https", "GET", page.base, { { "Origin", "https://127.0.0.1:" + port } }, 403 },
        { "a resource the provider lacks", "GET", page.base + "favicon.ico", {}, 404 },
        { "a path out of the root", "GET", page.base + "../index.html", {}, 404 },
        { "an encoded path out of the root", "GET", page.base + "%2e%2e/%2e%2e/etc/passwd", {}, 404 },
        { "a write to a resource", "PUT", page.base + "index.html", {}, 405 },
    };

    for (const auto& c : cases)
    {
        const int before = f.resourceCalls;
        // A new client for each case, so a connection closed by one refusal cannot affect the next
        // request.
        auto client = page.client();
        httplib::Result res = c.method == "GET" ? client.Get (c.path.c_str(), c.headers)
                            : c.method == "PUT" ? client.Put (c.path.c_str(), c.headers, "x", "text/plain")
                                                : client.Post (c.path.c_str(), c.headers, "[]", "application/json");
        ASSERT_TRUE (res) << c.what;
        EXPECT_EQ (res->status, c.expected) << c.what;

        // Picks the refusals made for Host, Origin or token. A 404 below the right token, such as
        // favicon.ico, is left out because there the provider may well have been asked. Searching
        // for the token with its slash also counts the path with an x after the token as a
        // refusal.
        if (c.expected == 403 || (c.expected == 404 && c.path.find (token + "/") == std::string::npos))
        {
            EXPECT_EQ (f.resourceCalls, before) << c.what << ": the provider must not be asked";
            EXPECT_EQ (res->body, "") << c.what;
        }
    }

    EXPECT_EQ (f.functionCalls, 0);
}

// What no HTTP client library sends: header forms and request lines from a bare socket.
TEST (BridgeServer, RefusesRequestFormsOnlyABareSocketSends)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto host = "Host: 127.0.0.1:" + std::to_string (page.port) + "\r\n";

    struct Case { const char* what; std::string request; int expected; };
    // The request without a Host uses HTTP/1.0, where leaving it out is legal, so the 403 comes
    // from the server's own rule. The absolute address names the right host and token, but its
    // target does not begin with the root path and gets 404.
    const std::vector<Case> cases {
        { "the right Host", "GET " + page.base + " HTTP/1.1\r\n" + host + "\r\n", 200 },
        { "two Host headers", "GET " + page.base + " HTTP/1.1\r\n" + host + host + "\r\n", 403 },
        { "a second, foreign Host", "GET " + page.base + " HTTP/1.1\r\n" + host + "Host: attacker.example\r\n\r\n", 403 },
        { "no Host", "GET " + page.base + " HTTP/1.0\r\n\r\n", 403 },
        { "two Origins", "GET " + page.base + " HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" + std::to_string (page.port)
                         + "\r\nOrigin: http://attacker.example\r\n\r\n", 403 },
        { "an absolute address", "GET http://127.0.0.1:" + std::to_string (page.port) + page.base + " HTTP/1.1\r\n" + host + "\r\n", 404 },
    };

    for (const auto& c : cases)
    {
        RawConnection raw (page.port);
        ASSERT_TRUE (raw.send (c.request)) << c.what;
        const auto statuses = RawConnection::statusesIn (raw.receive (500));
        // Stops the test here if nothing came back, since front() on an empty list is undefined.
        ASSERT_FALSE (statuses.empty()) << c.what;
        EXPECT_EQ (statuses.front(), c.expected) << c.what;
    }
}

TEST (BridgeServer, RefusesOversizedMalformedAndDeeplyNestedBodies)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    // A genuine page id, so that the refusals below are owed to the bodies and not to an unknown
    // page.
    const auto id = page.loadPage();
    ASSERT_FALSE (id.empty());

    // This is 120,000 bytes, far below the body limit, so the depth alone has to cause the 400. A
    // parser that calls itself for each level could run out of stack on it.
    const auto deep = std::string (60000, '[') + std::string (60000, ']');
    const auto deepInArguments = R"([{"eventId":"__juce__invoke","payload":{"name":"echo","params":[)" + deep + R"(],"resultId":1}}])";

    struct Case { const char* what; std::string page, body; std::vector<int> expected; };
    // The byte c9 opens a two-byte UTF-8 sequence that the quote after it cannot finish. The batch
    // of wrong types is valid JSON and an array, so it gets 204; that none of its entries ran is
    // checked after the loop.
    const std::vector<Case> cases {
        { "a cut-off batch", id, "[{\"eventId\":", { 400 } },
        { "an object, not a batch", id, "{\"eventId\":\"__juce__invoke\"}", { 400 } },
        { "60,000 nested arrays", id, deep, { 400 } },
        { "60,000 nested arrays as an argument", id, deepInArguments, { 400 } },
        { "invalid UTF-8", id, "[\"\xc9\"]", { 400 } },
        // Refused before it is read: a 413, or the connection closed under the sender.
        { "a body past the limit", id, std::string (QuorvelBridgeServer::maxBodyBytes + 1, ' '), { 413, -1 } },
        { "a page the server never served", id + "0", "[]", { 404 } },
        { "wrong types everywhere", id, R"([1,"x",null,{"eventId":7},{"eventId":"__juce__invoke","payload":"echo"},)"
                                        R"({"eventId":"__juce__invoke","payload":{"name":["echo"],"params":"x","resultId":{}}}])", { 204 } },
        { "an empty batch", id, "[]", { 204 } },
    };

    for (const auto& c : cases)
    {
        const auto status = page.emitRaw (c.page, c.body);
        EXPECT_NE (std::find (c.expected.begin(), c.expected.end(), status), c.expected.end()) << c.what << ": " << status;
    }

    // Nothing ran, and the server still answers.
    EXPECT_EQ (f.functionCalls, 0);
    EXPECT_EQ (page.call (id, "echo", { "still here" }).toString(), "still here");
}

TEST (BridgeServer, ServesResourcesAndPutsTheBridgeBeforeAnyOtherScript)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());

    std::string html;
    ASSERT_FALSE (page.loadPage (&html).empty());
    const auto bridge = html.find ("window.__JUCE__ = {");
    // A missing bridge gives npos, the largest value, which would slip through the comparison with
    // the head tag below.
    ASSERT_NE (bridge, std::string::npos);
    EXPECT_LT (bridge, html.find ("var first"));
    EXPECT_LT (html.find ("<head>"), bridge);
    EXPECT_NE (html.find ("[\"echo\",\"slow\",\"count\",\"record\"]"), std::string::npos) << "registered names, in order";

    auto res = page.client().Get ((page.base + "data.bin").c_str());
    ASSERT_TRUE (res);
    EXPECT_EQ (res->status, 200);
    EXPECT_EQ (res->get_header_value ("Content-Type"), "application/octet-stream");
    // The explicit length is needed: built from the literal alone, the string would end at its
    // leading zero byte and be empty.
    EXPECT_EQ (res->body, std::string ("\0\xff", 2));
    // The page's address contains the token, and no-referrer keeps that address out of requests to
    // other sites. With nosniff a browser keeps to the declared type, and no-store keeps it from
    // storing a page that carries its own id.
    EXPECT_EQ (res->get_header_value ("Referrer-Policy"), "no-referrer");
    EXPECT_EQ (res->get_header_value ("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ (res->get_header_value ("Cache-Control"), "no-store");
}

TEST (BridgeServer, AnswersCallsWithStrictJson)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    auto* object = new juce::DynamicObject();
    // z is set before a, so output with sorted keys would differ from the text expected further
    // down.
    object->setProperty ("z", 1);
    object->setProperty ("a", juce::var (juce::Array<juce::var> { true, 2.5 }));
    // A juce::var counts references to its object, so the object is freed with the last var that
    // holds it and needs no delete.
    const juce::var objectValue (object);

    // Mixes characters with a short JSON escape (quote, backslash, line feed), a control character
    // that has none, and UTF-8 sequences of four and two bytes.
    const juce::String text = juce::String::fromUTF8 ("quote \" backslash \\ bell \x07 line\nfeed \xf0\x9f\x8e\xb9 \xc3\xa9");

    for (const auto& value : { juce::var (text), juce::var (0.1), juce::var (-7), juce::var (false), objectValue, juce::var ("") })
    {
        std::string raw;
        const auto result = page.call (id, "echo", { value }, &raw);
        // Compared as JSON text because two vars holding objects are equal only if they hold the
        // same object, and the answer is parsed into a new one.
        EXPECT_TRUE (juce::JSON::toString (result, true) == juce::JSON::toString (value, true)) << raw;
        EXPECT_EQ (raw.find ("\\a"), std::string::npos) << "not an escape JSON knows";
    }

    std::string raw;
    page.call (id, "echo", { text }, &raw);
    EXPECT_NE (raw.find ("\\u0007"), std::string::npos);

    // Keys keep their order; a missing argument arrives as null; extra arguments are passed.
    page.call (id, "echo", { objectValue }, &raw);
    EXPECT_NE (raw.find ("{\"z\":1,\"a\":[true,2.5]}"), std::string::npos) << raw;
    // JSON null parses to a void var, so this is how the missing argument looks after the round
    // trip.
    EXPECT_TRUE (page.call (id, "echo", {}).isVoid());
    EXPECT_EQ ((int) page.call (id, "count", { 1, 2, 3 }), 3);
}

// A host may have set a decimal-comma locale; the page's JSON.parse knows only the point.
TEST (BridgeJson, NumbersAreShortestAndReadBackWhateverTheLocale)
{
    // Copied into a string at once, because a later setlocale call may overwrite the text behind
    // the returned pointer.
    const std::string before = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr) << "Debian's locales-all provides de_DE.UTF-8";

    // The expected texts are the shortest that read back as the same double: 120.0 loses its
    // point, while a third needs sixteen digits. JSON has no way to write NaN or infinity, so
    // these become null.
    const std::pair<double, std::string> cases[] = {
        { 127.5, "127.5" }, { 0.1, "0.1" }, { 120.0, "120" }, { -2.25, "-2.25" }, { 1.0 / 3.0, "0.3333333333333333" },
        { 1e21, "1e+21" }, { 1e-7, "1e-07" }, { 1e-300, "1e-300" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { std::numeric_limits<double>::quiet_NaN(), "null" }, { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };

    for (const auto& [value, expected] : cases)
    {
        const auto text = toQuorvelJson (juce::var (value));
        EXPECT_EQ (text, expected);

        // The null texts hold no number to read back, so only finite values make the round trip.
        // Equality there is exact, with no tolerance.
        if (std::isfinite (value))
        {
            EXPECT_EQ (static_cast<double> (juce::JSON::fromString (text)), value) << text;
        }
    }

    // With a decimal comma this would read [0,5,128,25], four elements instead of two.
    EXPECT_EQ (toQuorvelJson (juce::var (juce::Array<juce::var> { 0.5, 128.25 })), "[0.5,128.25]");
    // The locale belongs to the whole process, so the old one is put back for the tests that
    // follow.
    std::setlocale (LC_ALL, before.c_str());
}

TEST (BridgeServer, IgnoresUnregisteredNamesAndKeepsAnswersToTheirPage)
{
    Fixture f;
    BridgeTestClient first (f.server->getRoot()), second (f.server->getRoot());
    const auto a = first.loadPage(), b = second.loadPage();
    ASSERT_NE (a, b);

    // The status speaks for the batch and not for the calls in it: the batch is well formed, so an
    // unregistered name still gets 204.
    EXPECT_EQ (first.invoke (a, "notRegistered", { 1 }, 1), 204);
    // The unregistered call used id 1, so counting goes on from 2 and the two cannot be confused
    // in the queue.
    first.nextId = 2;
    EXPECT_EQ (first.call (a, "echo", { "for a" }).toString(), "for a");
    EXPECT_EQ (second.call (b, "echo", { "for b" }).toString(), "for b");

    // Page a received exactly one answer (to call 2): the unregistered call never settles.
    const auto events = first.poll (a, 0);
    ASSERT_TRUE (events.isArray());
    // Polling from 0 acknowledges nothing, so the answer that call has already read is still in
    // the queue and can be counted.
    EXPECT_EQ (events.size(), 1);
    EXPECT_EQ ((int) events[0]["payload"]["promiseId"], 2);
}

// One page's queue is reachable only by the page that was given its id.
TEST (BridgeServer, PageIdsAreLongRandomAndGuessesReachNothing)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    juce::StringArray ids;

    for (int i = 0; i < 20; ++i)
    {
        const juce::String id (page.loadPage());
        EXPECT_GE (id.length(), 32) << id;  // at least 128 bits of hex
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        EXPECT_FALSE (ids.contains (id));
        ids.add (id);
    }

    // This is the sixth page served, so the guess "6" below would reach it if ids were simply
    // counted.
    const auto victim = ids[5].toStdString();
    EXPECT_EQ (page.invoke (victim, "echo", { "for the victim" }, 1), 204);
    // The victim's answer has to be in the queue before the guesses start, or there would be
    // nothing for them to take.
    drainMessageThread();

    // Guesses with the token: small numbers, a neighbour of a real id, and the real id's prefix.
    auto neighbour = victim;
    // Only the last character changes, to another hex digit, so the guess has the right length and
    // alphabet.
    neighbour.back() = neighbour.back() == '0' ? '1' : '0';

    for (const auto& guess : { std::string ("1"), std::string ("6"), std::string ("0"), neighbour, victim.substr (0, 16) })
    {
        int status = 0;
        // The large number would acknowledge every event, so a guess that got through would empty
        // the victim's queue and the check after the loop would notice.
        page.poll (guess, 1000000000, nullptr, &status);
        EXPECT_EQ (status, 404) << guess;
        EXPECT_EQ (page.invoke (guess, "echo", { "from a stranger" }, 9), 404) << guess;
    }

    const auto events = page.poll (victim, 0);
    ASSERT_EQ (events.size(), 1);
    EXPECT_EQ (events[0]["payload"]["result"].toString(), "for the victim");
    // The one call is the victim's own; none of the five guesses got its emit to run.
    EXPECT_EQ (f.functionCalls, 1);
}

// The page sends a batch again when it cannot tell whether it arrived; it runs once.
TEST (BridgeServer, ABatchSentAgainUnderItsNumberRunsOnce)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    // The last two arguments are the call's resultId and the number of its batch. A repeat also
    // gets 204, so the page knows it can stop sending, while the record shows whether it ran
    // again.
    EXPECT_EQ (page.invoke (id, "record", { "a" }, 1, 1), 204);
    EXPECT_EQ (page.invoke (id, "record", { "a" }, 1, 1), 204);  // its answer was lost: sent again
    EXPECT_EQ (page.invoke (id, "record", { "b" }, 2, 2), 204);
    EXPECT_EQ (page.invoke (id, "record", { "b" }, 2, 2), 204);
    EXPECT_EQ (page.invoke (id, "record", { "c" }, 3, 3), 204);
    EXPECT_EQ (page.invoke (id, "record", { "old" }, 4, 2), 204);  // a late copy of an earlier batch

    // The late copy carried number 2 when 3 had already run, so its word "old" must be absent
    // although it was never sent before.
    EXPECT_EQ (f.recorded(), "a,b,c");

    // A batch number that is not one is refused, not taken as an old batch.
    for (const auto* batch : { "0", "-1", "x", "" })
    {
        auto client = page.client();
        auto res = client.Post ((page.emitPath (id) + "&batch=" + batch).c_str(),
                                "[" + BridgeTestClient::invokeJson ("record", { "bad" }, 9) + "]", "application/json");
        ASSERT_TRUE (res);
        EXPECT_EQ (res->status, 400) << batch;
    }

    EXPECT_EQ (f.recorded(), "a,b,c");

    // Batches of another page count on their own.
    const auto other = page.loadPage();
    // Number 1 again, on a new page: if the last number were kept for the whole server, the 3
    // reached above would make this an old batch.
    EXPECT_EQ (page.invoke (other, "record", { "d" }, 1, 1), 204);
    EXPECT_EQ (f.recorded(), "a,b,c,d");
}

// Every refusal closes its connection: what follows it on the same connection, even a request
// the server would admit, is never read, let alone run.
TEST (BridgeServer, EveryRefusalClosesItsConnectionAndNothingSentAfterItRuns)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    const auto host = "Host: 127.0.0.1:" + std::to_string (page.port) + "\r\n";
    // A complete request that would be admitted on its own. Placed inside or behind a refused one,
    // it puts "hidden" into the record if the server reads on.
    const auto hidden = requestText ("POST", page.emitPath (id), host + "Content-Type: application/json\r\n",
                                     "[" + BridgeTestClient::invokeJson ("record", { "hidden" }, 1) + "]");
    const auto emit = page.emitPath (id);

    struct Case { const char* what; std::string request; int expected; };
    // In some cases the declared length covers the hidden request, in others it follows the end of
    // the refused one. With two lengths, the 5 is exactly the size of the closing chunk, 0 and two
    // CRLFs, so by either reading the hidden request begins at the same byte.
    const std::vector<Case> cases {
        { "another site's POST, the request in its body", requestText ("POST", emit, host + "Origin: http://attacker.example\r\n", hidden), 403 },
        { "a POST without the token, the request in its body", requestText ("POST", "/__juce__/emit?page=" + id, host, hidden), 404 },
        { "a rebound name, the request in its body", requestText ("POST", emit, "Host: attacker.example\r\n", hidden), 403 },
        { "a compressed body", requestText ("POST", emit, host + "Content-Encoding: gzip\r\n", hidden), 415 },
        { "a body declared too large", "POST " + emit + " HTTP/1.1\r\n" + host + "Content-Length: 999999999\r\n\r\n" + hidden, 413 },
        { "two lengths", "POST " + emit + " HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, 400 },
        { "another site's GET, then a request", "GET " + page.base + " HTTP/1.1\r\n" + host + "Origin: http://attacker.example\r\n\r\n" + hidden, 403 },
        { "a batch that does not parse, then a request", requestText ("POST", emit, host, "[{") + hidden, 400 },
        { "a page id nobody was given, then a request", requestText ("POST", page.emitPath ("1"), host, "[]") + hidden, 404 },
    };

    for (const auto& c : cases)
    {
        RawConnection raw (page.port);
        raw.send (c.request);
        const auto received = raw.receive();
        // Comparing the whole list matters: a second status would mean that the hidden request was
        // answered as well.
        EXPECT_EQ (RawConnection::statusesIn (received), std::vector<int> { c.expected }) << c.what << "\n" << received;
        EXPECT_TRUE (raw.closedByServer) << c.what;
    }

    // An admitted request on its own connection does run: the hidden one above was well formed.
    RawConnection raw (page.port);
    raw.send (hidden);
    EXPECT_EQ (RawConnection::statusesIn (raw.receive (300)), std::vector<int> { 204 });
    // A single entry covers the whole test: had one of the refused connections run its copy, the
    // word would appear more than once.
    EXPECT_EQ (f.recorded(), "hidden");
}

// The body limit holds however the body is sent; encodings the page never uses are refused.
TEST (BridgeServer, TheBodyLimitHoldsForEveryTransfer)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    // Ends without the blank line that closes the headers, so each use can add its own length or
    // transfer headers.
    const auto head = "POST " + page.emitPath (id) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (page.port) + "\r\n";

    // Up to 96 MiB in 1 MiB chunks of one long text in a well-formed call: the connection goes
    // once the limit has been read (what the sockets' buffers hold aside), and the call never runs.
    {
        RawConnection raw (page.port);
        raw.send (head + "Transfer-Encoding: chunked\r\n\r\n");
        std::string chunkOfText (1024 * 1024, 'x');
        // A chunk is its size in hex, CRLF, the data and CRLF. For the 1 MiB text the size line is
        // 100000.
        auto chunk = [] (const std::string& data) { return juce::String::toHexString ((int) data.size()).toStdString() + "\r\n" + data + "\r\n"; };
        bool accepted = raw.send (chunk (R"([{"eventId":"__juce__invoke","payload":{"name":"record","params":[")"));
        int sentMiB = 0;

        while (accepted && sentMiB < 96)
        {
            accepted = raw.send (chunk (chunkOfText));
            // Counts only chunks the socket took; the first failed send ends the loop.
            sentMiB += accepted ? 1 : 0;
        }

        // Reached only if every chunk went out. It closes the JSON and sends the empty last chunk,
        // so the request would be complete and its call would show in the record.
        if (accepted)
            accepted = raw.send (chunk (R"("],"resultId":1}}])") + "0\r\n\r\n");

        const auto statuses = RawConnection::statusesIn (raw.receive());
        // A connection closed while data is still arriving can lose its answer, so having no
        // status is accepted, but a status that did arrive must be a refusal.
        EXPECT_TRUE (statuses.empty() || statuses.front() >= 400) << statuses.front();
        EXPECT_LT (sentMiB, 48) << "the server read past its limit";
    }

    // A small chunked body is fine HTTP and is taken.
    {
        RawConnection raw (page.port);
        const auto body = "[" + BridgeTestClient::invokeJson ("record", { "chunked" }, 2) + "]";
        raw.send (head + "Transfer-Encoding: chunked\r\n\r\n" + juce::String::toHexString ((int) body.size()).toStdString()
                  + "\r\n" + body + "\r\n0\r\n\r\n");
        EXPECT_EQ (RawConnection::statusesIn (raw.receive (300)), std::vector<int> { 204 });
    }

    struct Case { const char* what; std::string headers; int expected; };
    const std::vector<Case> cases {
        { "gzip", "Content-Encoding: gzip\r\nContent-Length: 4\r\n", 415 },
        { "deflate", "Content-Encoding: deflate\r\nContent-Length: 4\r\n", 415 },
        { "a compressed transfer", "Transfer-Encoding: gzip, chunked\r\n", 501 },
        { "a length past the limit", "Content-Length: " + std::to_string (QuorvelBridgeServer::maxBodyBytes + 1) + "\r\n", 413 },
    };

    for (const auto& c : cases)
    {
        RawConnection raw (page.port);
        // The two spaces bring the body to four bytes, the Content-Length that the gzip and
        // deflate cases declare.
        raw.send (head + c.headers + "\r\n[]  ");
        EXPECT_EQ (RawConnection::statusesIn (raw.receive (500)), std::vector<int> { c.expected }) << c.what;
    }

    EXPECT_EQ (f.recorded(), "chunked");
}

TEST (BridgeServer, CapsCallsPerEmitAndAnswersWaitingPerPage)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    auto batchOf = [] (int calls, const juce::var& argument)
    {
        std::string body = "[";

        for (int i = 0; i < calls; ++i)
            body += (i > 0 ? "," : "") + BridgeTestClient::invokeJson ("echo", { argument }, i + 1);

        return body + "]";
    };

    // One call past the cap is refused whole; the cap itself is taken.
    EXPECT_EQ (page.emitRaw (id, batchOf (QuorvelBridgeServer::maxCallsPerEmit + 1, 1)), 413);
    // Zero shows that the batch over the cap was refused as a whole and not cut down to the cap.
    EXPECT_EQ (f.functionCalls, 0);
    EXPECT_EQ (page.emitRaw (id, batchOf (QuorvelBridgeServer::maxCallsPerEmit, 1)), 204);

    // The 204 does not say that the calls have run, so the message thread is drained until the
    // count is reached, for at most 100 rounds.
    for (int i = 0; i < 100 && f.functionCalls < QuorvelBridgeServer::maxCallsPerEmit; ++i)
        drainMessageThread();

    EXPECT_EQ (f.functionCalls, QuorvelBridgeServer::maxCallsPerEmit);

    // Answers nobody fetches pile up to the cap; then emits wait (429) until the poll takes them.
    const juce::String megabyte (std::string (1024 * 1024, 'a'));
    int status = 204, emits = 0;

    // Each round leaves one more answer of about 1 MiB that nobody fetches. The bound of 20 ends
    // the loop if no cap steps in.
    while (status == 204 && emits < 20)
    {
        status = page.emitRaw (id, batchOf (1, megabyte));
        ++emits;
        drainMessageThread();
    }

    EXPECT_EQ (status, 429);
    // The refused emit is counted too, so 8 to 10 emits mean that 7 to 9 of the large answers were
    // taken before the 429.
    EXPECT_GE (emits, 8);
    EXPECT_LE (emits, 10);

    // The page fetches them; its next poll tells the server they arrived, and waits.
    const auto events = page.poll (id, 0);
    ASSERT_TRUE (events.isArray());
    // Sends back the id of the last event received, which lets the server drop everything up to
    // it. With the queue then empty the poll has to wait, so it gets a thread of its own.
    std::thread nextPoll ([&] { page.poll (id, (juce::int64) events[events.size() - 1]["id"]); });
    // Gives that poll time to arrive. Until it does, the queue is still full and the emit below
    // would get another 429.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (page.emitRaw (id, batchOf (1, megabyte)), 204);
    drainMessageThread();
    // The answer to the emit above gives the waiting poll something to return, so the join can
    // finish.
    nextPoll.join();
}

// The largest things the real page sends pass every cap: a 70 KB MIDI file for a drag, a
// 16-bar state of 1024 notes, a large AI request body.
TEST (BridgeServer, TheRealPagesLargestCallsPass)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    juce::MemoryBlock midi (70000);
    // A fixed seed, so each run sends the same bytes.
    juce::Random (3).fillBitsRandomly (midi.getData(), midi.getSize());

    juce::String notes;

    // The values stay varied but repeatable: p runs from 36 to 83, and s from 0 to 1023 / 64 =
    // 15.984375.
    for (int i = 0; i < 1024; ++i)
        notes << (i > 0 ? "," : "") << "{\"p\":" << (36 + i % 48) << ",\"s\":" << (i / 64.0) << ",\"d\":0.25,\"v\":100}";

    const auto state = "{\"v\":1,\"settings\":{\"part\":\"lead\",\"bars\":16},\"pattern\":{\"bars\":16,\"notes\":[" + notes + "]},\"midiOut\":true}";
    // Turning the state into a JSON string escapes each of its quotes, so this body holds JSON
    // nested inside JSON and is longer than the state itself.
    const auto aiBody = "{\"model\":\"m\",\"max_tokens\":16000,\"messages\":[{\"role\":\"user\",\"content\":" + juce::JSON::toString (state) + "}]}";

    for (const auto& text : { juce::Base64::toBase64 (midi.getData(), midi.getSize()), state, aiBody })
        EXPECT_TRUE (page.call (id, "echo", { text }).toString() == text) << text.length();
}

// A call still running when its view closes answers into nothing: the server has gone from its
// port, the late completion returns at once, and no server, not even the next view's, gets it.
TEST (BridgeServer, DropsAnAnswerThatArrivesAfterTheServerHasGone)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    EXPECT_EQ (page.invoke (id, "slow", {}, 1), 204);

    // A copy held outside the fixture, so it survives both the server and the clearing of held.
    QuorvelBridgeServer::Completion late;

    for (int i = 0; i < 200 && late == nullptr; ++i)
        onMessageThread ([&] { if (! f.held.empty()) late = f.held.front(); });

    ASSERT_NE (late, nullptr);
    onMessageThread ([&] { f.server.reset(); f.held.clear(); });
    // A false result means that no HTTP answer came at all; an error status would still make it
    // true.
    EXPECT_FALSE (page.client().Get (page.base.c_str())) << "the closed server still answers";

    Fixture next;
    BridgeTestClient nextPage (next.server->getRoot());
    const auto nextId = nextPage.loadPage();

    // Starts below zero so that the check for at least 0 fails if the timed lambda did not run.
    double lateMs = -1.0;
    onMessageThread ([&]
    {
        const auto start = Clock::now();
        late (juce::var ("too late"));
        // Giving up the last copy is timed as well, because whatever the completion still owns is
        // released here.
        late = nullptr;
        lateMs = msSince (start);
    });
    drainMessageThread();
    EXPECT_GE (lateMs, 0.0);
    EXPECT_LT (lateMs, 50.0);

    // The old page is nowhere, and the next page's queue holds only its own answer.
    int status = 0;
    nextPage.poll (id, 0, nullptr, &status);
    EXPECT_EQ (status, 404);
    EXPECT_EQ (nextPage.call (nextId, "echo", { "fresh" }).toString(), "fresh");
    const auto events = nextPage.poll (nextId, 0);
    ASSERT_TRUE (events.isArray());
    ASSERT_EQ (events.size(), 1);
    EXPECT_EQ (events[0]["payload"]["result"].toString(), "fresh");
}

TEST (BridgeServer, SlowCallsHoldUpNoOtherCall)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    // Ten long calls outstanding, each from a connection of its own that stays open.
    std::vector<std::unique_ptr<httplib::Client>> idle;

    for (int i = 0; i < 10; ++i)
    {
        idle.push_back (std::make_unique<httplib::Client> (page.host, page.port));
        idle.back()->set_keep_alive (true);
        // These ids start at 1000, well above the ones the page's own calls use, so the answers
        // can be told apart when they are counted below.
        auto res = idle.back()->Post (page.emitPath (id).c_str(),
                                      "[" + BridgeTestClient::invokeJson ("slow", {}, 1000 + i) + "]", "application/json");
        ASSERT_TRUE (res);
        EXPECT_EQ (res->status, 204);
    }

    // A poller from another page and the page's own calls keep answering at once.
    BridgeTestClient other (f.server->getRoot());
    // This page has made no call, so its poll finds nothing to fetch and stays open while the
    // others are timed.
    std::thread otherPoll ([&] { other.poll (other.loadPage(), 0); });

    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        EXPECT_EQ (page.call (id, "echo", { i }).toString(), juce::String (i));
        EXPECT_LT (msSince (start), 250) << "call " << i;
        // The pauses spread the five calls over about a second, all of it with the ten slow calls
        // still open.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    // Answered on the message thread, which owns held. The size check first makes sure that all
    // ten calls really were outstanding.
    onMessageThread ([&] { EXPECT_EQ (f.held.size(), 10u); for (auto& c : f.held) c (juce::var ("done")); });
    int answered = 0;

    // One poll may bring only part of the ten answers, so up to five are made, each going on from
    // the last event seen.
    for (int attempt = 0; attempt < 5 && answered < 10; ++attempt)
        if (auto events = page.poll (id, page.lastEvent); events.isArray())
            for (const auto& e : *events.getArray())
            {
                page.lastEvent = juce::jmax (page.lastEvent, (juce::int64) e["id"]);
                answered += (int) e["payload"]["promiseId"] >= 1000 ? 1 : 0;
            }

    EXPECT_EQ (answered, 10);
    f.server.reset();  // ends the other page's poll
    otherPoll.join();
}

TEST (BridgeServer, FiftyConcurrentCallsAnswerPromptly)
{
    Fixture f;
    // Sized before the threads start: each one writes only its own element, so the vector is not
    // resized under them and needs no lock.
    std::vector<double> times (50);
    std::vector<std::thread> callers;

    for (int i = 0; i < 50; ++i)
        callers.emplace_back ([&, i]
        {
            BridgeTestClient page (f.server->getRoot());
            const auto id = page.loadPage();
            // The clock starts after the page is loaded, so the figure covers one call with its
            // answer and not the set-up.
            const auto start = Clock::now();
            EXPECT_EQ (page.call (id, "echo", { i }).toString(), juce::String (i));
            times[(size_t) i] = msSince (start);
        });

    for (auto& t : callers)
        t.join();

    std::cout << "50 concurrent calls: slowest " << percentile (times, 1.0) << " ms" << std::endl;
    EXPECT_LT (percentile (times, 1.0), 500.0);
}

// A local process without the token holds 200 idle and 30 slowloris connections; the page's
// calls, each on a new connection as a browser may open them, keep answering at once, and the
// stranger's connections cost the server no thread and little memory. Then 600 idle ones,
// more than the server keeps waiting, crowd out nothing either.
TEST (BridgeServer, StrangersWithoutTheTokenStallNoCall)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    // A call made before the baseline is taken, so whatever is set up on first use does not count
    // against the strangers.
    page.call (id, "echo", { 0 });
    const auto threadsBefore = threadCount();
    const auto memoryBefore = statusKb ("RssAnon");

    // The connections are opened by another process, so their client ends, threads and memory stay
    // out of the figures taken here, which describe this process alone.
    auto holdConnections = [&] (int idle, int slow, int seconds)
    {
        auto stranger = std::make_unique<juce::ChildProcess>();
        EXPECT_TRUE (stranger->start (juce::StringArray { QUORVEL_BRIDGE_STRANGER, juce::String (page.port),
                                                          juce::String (idle), juce::String (slow), juce::String (seconds) }));
        char first[64] = {};
        stranger->readProcessOutput (first, 8);  // "holding ...": every connection is open
        std::this_thread::sleep_for (std::chrono::seconds (2));
        return stranger;
    };

    auto timeCalls = [&] (int seconds)
    {
        // Loading a page is timed too; so is every call, each on a connection of its own.
        const auto end = Clock::now() + std::chrono::seconds (seconds);
        BridgeTestClient caller (f.server->getRoot());
        const auto loading = Clock::now();
        const auto callerPage = caller.loadPage();
        std::vector<double> times { msSince (loading) };

        while (Clock::now() < end)
        {
            const auto start = Clock::now();
            const auto answer = caller.call (callerPage, "echo", { "x" });
            times.push_back (msSince (start));
            EXPECT_EQ (answer.toString(), "x");
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return times;
    };

    {
        auto stranger = holdConnections (200, 30, 12);
        const auto held = openSockets();
        const auto times = timeCalls (10);
        // Taken before the kill, while the connections are still held; afterwards the figures
        // would describe a server at rest.
        const auto threads = threadCount();
        const auto memory = statusKb ("RssAnon");
        stranger->kill();
        EXPECT_GE (held, 230) << "the stranger's connections reached the server";
        // Ten seconds with a pause of 20 ms after each call allow at most about 500 entries. More
        // than 100 means that a call took less than 80 ms on average.
        EXPECT_GT (times.size(), 100u);

        std::cout << "200 idle + 30 slowloris: " << times.size() << " calls, p50 " << percentile (times, 0.5) << " ms, p99 "
                  << percentile (times, 0.99) << " ms, slowest " << percentile (times, 1.0) << " ms; server threads "
                  << threadsBefore << " -> " << threads << ", anonymous memory " << memoryBefore << " -> " << memory << " KB" << std::endl;
        EXPECT_LT (percentile (times, 1.0), 1000.0);
        // An exact match, so the test must not start or end a thread of its own between the two
        // counts.
        EXPECT_EQ (threads, threadsBefore);
        // The figures are in KB, so the allowance is 16 MB for all 230 connections together.
        EXPECT_LT (memory - memoryBefore, 16 * 1024);
    }

    {
        auto stranger = holdConnections (600, 0, 6);
        const auto held = openSockets();
        const auto times = timeCalls (4);
        stranger->kill();
        // Well under the 600 that were opened. The count takes in all sockets of this process, the
        // test's own among them, so a range is checked and not an exact number.
        EXPECT_GE (held, 200);
        EXPECT_LE (held, 300) << "connections that never made a request are kept to a bound";
        EXPECT_GT (times.size(), 40u);

        std::cout << "600 idle (" << held << " held by the server): p50 " << percentile (times, 0.5) << " ms, p99 " << percentile (times, 0.99)
                  << " ms, slowest " << percentile (times, 1.0) << " ms" << std::endl;
        EXPECT_LT (percentile (times, 1.0), 1000.0);
    }
}

// Bodies of 8 MiB, sent by other processes over four connections at once, for a while: once
// they stop, the server's process has its anonymous memory back near where it started.
TEST (BridgeServer, HeavyBodiesLeaveMemoryNearItsBaseline)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    // count answers with a number, so the 8 MiB argument goes in but does not come back to sit in
    // the page's queue, where it would blur the memory figures.
    const auto body = "[" + BridgeTestClient::invokeJson ("count", { juce::String (std::string (8 * 1024 * 1024, 'a')) }, 1) + "]";
    // The address carries no batch number, so the forty identical copies all run instead of
    // counting as one batch sent again.
    const auto heavy = requestText ("POST", page.emitPath (id), "Host: 127.0.0.1:" + std::to_string (page.port) + "\r\n", body);
    // Warms the server up before the baseline is taken, and is the first of the 41 function calls
    // expected below.
    page.call (id, "echo", { 0 });

    const auto before = statusKb ("RssAnon");
    std::atomic<long> peak { before };
    std::atomic<bool> sending { true };
    // Only this thread writes peak, so reading it and storing the larger value in two steps loses
    // nothing.
    std::thread sampler ([&] { while (sending) { peak = std::max (peak.load(), statusKb ("RssAnon")); std::this_thread::sleep_for (std::chrono::milliseconds (5)); } });

    EXPECT_EQ (sendFromOtherProcesses (page.port, heavy, 4, 10), 40);

    // Waits until the forty bodies have run as well as been received; together with the echo that
    // makes 41.
    for (int i = 0; i < 200 && f.functionCalls < 41; ++i)
        drainMessageThread();

    sending = false;
    sampler.join();
    EXPECT_EQ (f.functionCalls, 41);

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto after = statusKb ("RssAnon");
    std::cout << "anonymous memory, 40 bodies of 8 MiB: before " << before / 1024 << " MB, peak " << peak / 1024
              << " MB, after " << after / 1024 << " MB" << std::endl;
    // The allowance equals three of the bodies, while forty that were kept would come to 320 MB.
    EXPECT_LT (after - before, 24 * 1024);
}

// Deleting the server with its page connected (a keep-alive connection idle between requests,
// a long poll waiting, a request half sent) returns at once.
TEST (BridgeServer, ClosingWithThePageConnectedIsPrompt)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    httplib::Client keptAlive (page.host, page.port);
    keptAlive.set_keep_alive (true);
    ASSERT_TRUE (keptAlive.Post (page.emitPath (id).c_str(), "[" + BridgeTestClient::invokeJson ("echo", { 1 }, 1) + "]", "application/json"));
    page.poll (id, 0);

    // Acknowledges event 1, the echo's answer fetched just before, which leaves the queue empty,
    // so this poll has to wait.
    std::thread longPoll ([&] { page.poll (id, 1); });
    RawConnection halfSent (page.port);
    // The blank line that would end the headers is missing, so the server is left waiting for the
    // rest of the request.
    halfSent.send ("GET " + page.base + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (page.port) + "\r\n");
    // Lets the long poll and the half request reach the server, so that it is closed with both of
    // them open.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    double closeMs = 0.0;
    onMessageThread ([&]
    {
        // The clock starts inside the lambda, so the wait for the message thread is not counted as
        // part of closing.
        const auto start = Clock::now();
        f.server.reset();
        closeMs = msSince (start);
    });

    longPoll.join();
    std::cout << "server deleted in " << closeMs << " ms with its page connected" << std::endl;
    EXPECT_LT (closeMs, 1000.0);
}

// The observer that test programs install hears every call of a registered name, and only those.
TEST (BridgeServer, TheTestObserverHearsRegisteredCallsByName)
{
    // Static, so the observer below can use it without capturing anything.
    static juce::StringArray heard;  // message thread only
    QuorvelBridgeServer::setCallObserver ([] (const juce::String& name) { heard.add (name); });

    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    page.call (id, "echo", { "its arguments are not passed on" });
    page.invoke (id, "notRegistered", {}, 50);
    page.call (id, "count", {});
    // count has been answered by now, so its name is already in the list. The observer is set for
    // the class and not for one server; left in place, it would hear the call below and those of
    // later tests.
    QuorvelBridgeServer::setCallObserver (nullptr);
    page.call (id, "echo", { "unheard" });

    onMessageThread ([&] { EXPECT_EQ (heard.joinIntoString (","), "echo,count"); });
}
