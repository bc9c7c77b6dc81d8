// The loopback bridge against a real server: who may reach it, and what the page's calls do.
#include "BridgeTestClient.h"
#include "TestMessageLoop.h"
#include "QuorvelBridgeJson.h"
#include "QuorvelBridgeScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <limits>
#include <thread>

namespace
{
const std::string testPage = "<!DOCTYPE html><html><head><title>t</title><script>var first = window.__JUCE__;</script></head><body></body></html>";

struct Fixture
{
    Fixture()
    {
        QuorvelBridgeServer::Setup setup;
        setup.nativeIntegration = true;
        setup.resourceProvider = [this] (const juce::String& path) -> std::optional<QuorvelBridgeServer::Resource>
        {
            ++resourceCalls;

            if (path == "/" || path == "/index.html")
            {
                std::vector<std::byte> data (testPage.size());
                std::memcpy (data.data(), testPage.data(), data.size());
                return QuorvelBridgeServer::Resource { std::move (data), "text/html" };
            }

            if (path == "/data.bin")
                return QuorvelBridgeServer::Resource { { std::byte (0), std::byte (255) }, "application/octet-stream" };

            return std::nullopt;
        };
        setup.nativeFunctions.emplace_back ("echo", [this] (const juce::Array<juce::var>& args, auto completion)
        {
            ++functionCalls;
            completion (args[0]);
        });
        setup.nativeFunctions.emplace_back ("slow", [this] (const juce::Array<juce::var>&, auto completion)
        {
            ++functionCalls;
            held.push_back (std::move (completion));
        });
        setup.nativeFunctions.emplace_back ("count", [this] (const juce::Array<juce::var>& args, auto completion)
        {
            ++functionCalls;
            completion (args.size());
        });

        onMessageThread ([&] { server = std::make_unique<QuorvelBridgeServer> (std::move (setup)); });
    }

    ~Fixture()
    {
        onMessageThread ([&] { server.reset(); held.clear(); });
    }

    std::unique_ptr<QuorvelBridgeServer> server;
    std::atomic<int> resourceCalls { 0 }, functionCalls { 0 };
    std::vector<QuorvelBridgeServer::Completion> held;  // message thread only
};

juce::String tokenOf (const juce::String& root)
{
    return root.fromFirstOccurrenceOf ("/", false, false).fromFirstOccurrenceOf ("/", false, false)
               .fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false);
}
} // namespace

TEST (BridgeServer, ListensOnLoopbackUnderALongRandomToken)
{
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
    const auto token = page.base.substr (1, 64);
    const auto port = std::to_string (page.port);
    auto wrongToken = token;
    wrongToken[10] = wrongToken[10] == 'a' ? 'b' : 'a';

    struct Case { const char* what; std::string method, path; httplib::Headers headers; int expected; };
    const std::vector<Case> cases {
        { "the root", "GET", page.base, {}, 200 },
        { "the document by name", "GET", page.base + "index.html", {}, 200 },
        { "the same origin", "GET", page.base, { { "Origin", "http://127.0.0.1:" + port } }, 200 },
        { "no token", "GET", "/index.html", {}, 404 },
        { "a token off by one character", "GET", "/" + wrongToken + "/", {}, 404 },
        { "the token without its slash", "GET", "/" + token, {}, 404 },
        { "half the token", "GET", "/" + token.substr (0, 32) + "/", {}, 404 },
        { "the token with more after it", "GET", "/" + token + "x/", {}, 404 },
        { "an emit without the token", "POST", "/__juce__/emit?page=1", {}, 404 },
        { "a rebound host name", "GET", page.base, { { "Host", "attacker.example:" + port } }, 403 },
        { "localhost by name", "GET", page.base, { { "Host", "localhost:" + port } }, 403 },
        { "the address without its port", "GET", page.base, { { "Host", "127.0.0.1" } }, 403 },
        { "another site's page", "GET", page.base, { { "Origin", "http://attacker.example" } }, 403 },
        { "a sandboxed page", "GET", page.base, { { "Origin", "null" } }, 403 },
        { "another local port", "POST", page.base + "__juce__/emit?page=1", { { "Origin", "http://127.0.0.1:1" } }, 403 },
        { "a resource the provider lacks", "GET", page.base + "favicon.ico", {}, 404 },
        { "a write to a resource", "PUT", page.base + "index.html", {}, 405 },
    };

    for (const auto& c : cases)
    {
        const int before = f.resourceCalls;
        auto client = page.client();
        httplib::Result res = c.method == "GET" ? client.Get (c.path.c_str(), c.headers)
                            : c.method == "PUT" ? client.Put (c.path.c_str(), c.headers, "x", "text/plain")
                                                : client.Post (c.path.c_str(), c.headers, "[]", "application/json");
        ASSERT_TRUE (res) << c.what;
        EXPECT_EQ (res->status, c.expected) << c.what;

        if (c.expected == 403 || (c.expected == 404 && c.path.find (token + "/") == std::string::npos))
        {
            EXPECT_EQ (f.resourceCalls, before) << c.what << ": the provider must not be asked";
            EXPECT_EQ (res->body, "") << c.what;
        }
    }

    EXPECT_EQ (f.functionCalls, 0);
}

TEST (BridgeServer, RefusesOversizedAndMalformedBodies)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    ASSERT_GT (id, 0);

    EXPECT_EQ (page.emitRaw (id, "[{\"eventId\":"), 400);
    EXPECT_EQ (page.emitRaw (id, "{\"eventId\":\"__juce__invoke\"}"), 400);
    // Refused before it is read: a 413, or the connection closed under the sender.
    const auto oversized = page.emitRaw (id, std::string (QuorvelBridgeServer::maxBodyBytes + 1, ' '));
    EXPECT_TRUE (oversized == 413 || oversized == -1) << oversized;
    EXPECT_EQ (page.emitRaw (id + 1000, "[]"), 404);  // a page the server never served
    EXPECT_EQ (page.emitRaw (id, "[]"), 204);
    EXPECT_EQ (f.functionCalls, 0);
}

TEST (BridgeServer, ServesResourcesAndPutsTheBridgeBeforeAnyOtherScript)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());

    std::string html;
    ASSERT_GT (page.loadPage (&html), 0);
    const auto bridge = html.find ("window.__JUCE__ = {");
    ASSERT_NE (bridge, std::string::npos);
    EXPECT_LT (bridge, html.find ("var first"));
    EXPECT_LT (html.find ("<head>"), bridge);
    EXPECT_NE (html.find ("[\"echo\",\"slow\",\"count\"]"), std::string::npos) << "registered names, in order";

    auto res = page.client().Get ((page.base + "data.bin").c_str());
    ASSERT_TRUE (res);
    EXPECT_EQ (res->status, 200);
    EXPECT_EQ (res->get_header_value ("Content-Type"), "application/octet-stream");
    EXPECT_EQ (res->body, std::string ("\0\xff", 2));
    EXPECT_EQ (res->get_header_value ("Referrer-Policy"), "no-referrer");
}

TEST (BridgeServer, InjectsTheScriptWhereverTheDocumentStarts)
{
    const juce::String s ("S");
    struct Case { std::string html, expected; };
    const std::vector<Case> cases {
        { "<!DOCTYPE html><html><HEAD lang=x><script>a</script>", "<!DOCTYPE html><html><HEAD lang=x><script>S</script><script>a</script>" },
        { "<!doctype html><html><body>", "<!doctype html><html><script>S</script><body>" },
        { "<!doctype html><p>", "<!doctype html><script>S</script><p>" },
        { "<header>x</header>", "<script>S</script><header>x</header>" },
        { "", "<script>S</script>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (injectQuorvelBridgeScript (c.html, s), c.expected) << c.html;
}

TEST (BridgeServer, AnswersCallsWithStrictJson)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();

    auto* object = new juce::DynamicObject();
    object->setProperty ("z", 1);
    object->setProperty ("a", juce::var (juce::Array<juce::var> { true, 2.5 }));
    const juce::var objectValue (object);

    const juce::String text = juce::String::fromUTF8 ("quote \" backslash \\ bell \x07 line\nfeed \xf0\x9f\x8e\xb9 \xc3\xa9");

    struct Case { juce::var sent; };
    for (const auto& value : { juce::var (text), juce::var (0.1), juce::var (-7), juce::var (false), objectValue, juce::var ("") })
    {
        std::string raw;
        const auto result = page.call (id, "echo", { value }, &raw);
        EXPECT_TRUE (juce::JSON::toString (result, true) == juce::JSON::toString (value, true)) << raw;
        EXPECT_EQ (raw.find ("\\a"), std::string::npos) << "not an escape JSON knows";
    }

    std::string raw;
    page.call (id, "echo", { text }, &raw);
    EXPECT_NE (raw.find ("\\u0007"), std::string::npos);

    // Keys keep their order; a missing argument arrives as null; extra arguments are passed.
    page.call (id, "echo", { objectValue }, &raw);
    EXPECT_NE (raw.find ("{\"z\":1,\"a\":[true,2.5]}"), std::string::npos) << raw;
    EXPECT_TRUE (page.call (id, "echo", {}).isVoid());
    EXPECT_EQ ((int) page.call (id, "count", { 1, 2, 3 }), 3);
}

// A host may have set a decimal-comma locale; the page's JSON.parse knows only the point.
TEST (BridgeJson, NumbersAreShortestAndReadBackWhateverTheLocale)
{
    const std::string before = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr) << "Debian's locales-all provides de_DE.UTF-8";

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

        if (std::isfinite (value))
        {
            EXPECT_EQ (static_cast<double> (juce::JSON::fromString (text)), value) << text;
        }
    }

    EXPECT_EQ (toQuorvelJson (juce::var (juce::Array<juce::var> { 0.5, 128.25 })), "[0.5,128.25]");
    std::setlocale (LC_ALL, before.c_str());
}

TEST (BridgeServer, IgnoresUnregisteredNamesAndKeepsAnswersToTheirPage)
{
    Fixture f;
    BridgeTestClient first (f.server->getRoot()), second (f.server->getRoot());
    const auto a = first.loadPage(), b = second.loadPage();
    ASSERT_NE (a, b);

    EXPECT_EQ (first.invoke (a, "notRegistered", { 1 }, 1), 204);
    first.nextId = 2;
    EXPECT_EQ (first.call (a, "echo", { "for a" }).toString(), "for a");
    EXPECT_EQ (second.call (b, "echo", { "for b" }).toString(), "for b");

    // Page a received exactly one answer (to call 2): the unregistered call never settles.
    const auto events = first.poll (a, 0);
    ASSERT_TRUE (events.isArray());
    EXPECT_EQ (events.size(), 1);
    EXPECT_EQ ((int) events[0]["payload"]["promiseId"], 2);
}

TEST (BridgeServer, DropsAnAnswerThatArrivesAfterTheServerHasGone)
{
    Fixture f;
    BridgeTestClient page (f.server->getRoot());
    const auto id = page.loadPage();
    EXPECT_EQ (page.invoke (id, "slow", {}, 1), 204);

    QuorvelBridgeServer::Completion late;

    for (int i = 0; i < 200 && late == nullptr; ++i)
        onMessageThread ([&] { if (! f.held.empty()) late = f.held.front(); });

    ASSERT_NE (late, nullptr);
    onMessageThread ([&] { f.server.reset(); late (juce::var ("too late")); });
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
        auto res = idle.back()->Post ((page.base + "__juce__/emit?page=" + std::to_string (id)).c_str(),
                                      "[{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"slow\",\"params\":[],\"resultId\":" + std::to_string (1000 + i) + "}}]",
                                      "application/json");
        ASSERT_TRUE (res);
        EXPECT_EQ (res->status, 204);
    }

    // A poller from another page and the page's own calls keep answering at once.
    BridgeTestClient other (f.server->getRoot());
    std::thread otherPoll ([&] { other.poll (other.loadPage(), 0); });

    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (page.call (id, "echo", { i }).toString(), juce::String (i));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (ms, 250) << "call " << i;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    onMessageThread ([&] { EXPECT_EQ (f.held.size(), 10u); for (auto& c : f.held) c (juce::var ("done")); });
    int answered = 0;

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
