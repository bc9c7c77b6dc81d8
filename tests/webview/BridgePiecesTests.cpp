// The bridge server's pieces on their own: admission's rules against the request's headers,
// the page registry's emits and queue, and the reading and running of a batch of calls.
#include "QuorvelBridgeAdmission.h"
#include "QuorvelBridgeDispatch.h"
#include "QuorvelBridgePages.h"
#include "QuorvelBridgeResources.h"

#include <gtest/gtest.h>

namespace
{
// Sixty-four characters, so the cases below can change index 63 as the very last one and take
// substr (0, 32) as an exact half.
const std::string token (64, 'a');
const QuorvelBridgeAdmission admission (token, 4711, std::string ("https://allowed.example"));

// Host and Origin reach admission as lists of values, so a case can say absent (an empty list),
// sent once (this helper) or sent twice (two entries).
std::vector<std::string> one (const std::string& value) { return { value }; }
} // namespace

TEST (BridgeAdmission, HostOriginAndTokenDecideBeforeAnythingIsRead)
{
    const auto root = "/" + token + "/";
    const auto host = one ("127.0.0.1:4711");
    auto otherToken = token;
    // Only the last of the 64 characters differs, so a comparison that stopped early or looked at
    // a prefix would admit it.
    otherToken[63] = 'b';

    // Request is filled in the order target, Host values, Origin values. An expected 0 means
    // admitted; anything else is the HTTP status of the refusal.
    struct Case { const char* what; QuorvelBridgeAdmission::Request request; unsigned int expected; };
    // Host and Origin failures give 403, token failures 404. The case with a foreign Host and the
    // path /x/ breaks both rules and expects 403, which pins the Host check ahead of the token
    // check.
    const std::vector<Case> cases {
        { "the root", { root, host, {} }, 0 },
        { "a resource below it", { root + "index.html", host, {} }, 0 },
        { "the server's own origin", { root, host, one ("http://127.0.0.1:4711") }, 0 },
        { "the origin the view allows", { root, host, one ("https://allowed.example") }, 0 },
        { "no Host", { root, {}, {} }, 403 },
        { "two Hosts, both right", { root, { "127.0.0.1:4711", "127.0.0.1:4711" }, {} }, 403 },
        { "localhost by name", { root, one ("localhost:4711"), {} }, 403 },
        { "another port", { root, one ("127.0.0.1:4712"), {} }, 403 },
        { "the address without its port", { root, one ("127.0.0.1"), {} }, 403 },
        { "a rebound name", { root, one ("attacker.example:4711"), {} }, 403 },
        { "another site's page", { root, host, one ("http://attacker.example") }, 403 },
        { "a sandboxed page", { root, host, one ("null") }, 403 },
        { "the origin over https", { root, host, one ("https://127.0.0.1:4711") }, 403 },
        { "two Origins, one of them right", { root, host, { "http://127.0.0.1:4711", "http://attacker.example" } }, 403 },
        { "another host wins over a wrong token", { "/x/", one ("attacker.example"), {} }, 403 },
        { "no token", { "/index.html", host, {} }, 404 },
        { "another token", { "/" + otherToken + "/", host, {} }, 404 },
        { "the token without its slash", { "/" + token, host, {} }, 404 },
        { "the token with more after it", { "/" + token + "x/", host, {} }, 404 },
        { "half the token", { "/" + token.substr (0, 32) + "/", host, {} }, 404 },
        { "the token in capitals", { "/" + std::string (64, 'A') + "/", host, {} }, 404 },
        { "an empty target", { "", host, {} }, 404 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (admission.check (c.request), c.expected) << c.what;

    // The root is cut off but one leading slash stays, so the result has the form in which
    // resource providers are asked: /index.html, not index.html.
    EXPECT_EQ (admission.pathBelowRoot (root + "index.html"), "/index.html");
    EXPECT_EQ (admission.getOrigin(), "http://127.0.0.1:4711");

    // Token and port are the same as before, so only the missing third argument can turn the 0
    // this request got above into a 403.
    const QuorvelBridgeAdmission none (token, 4711, std::nullopt);
    EXPECT_EQ (none.check ({ root, host, one ("https://allowed.example") }), 403u) << "no origin allowed besides its own";
}

TEST (BridgeAdmission, AnEmitsBodyIsReadOnlyInThePlainForm)
{
    // A null pointer stands for something the request did not send, which is not the same as an
    // empty string: no batch number is accepted, while an empty one is 400.
    struct Case { const char* what; const char *encoding, *transfer, *length, *batch; unsigned int expected; };
    // The limit passed below is 1000 bytes and is inclusive: a length of 1000 is admitted and 1001
    // gives 413. Chunked and IDENTITY are spelt in odd case because HTTP compares coding names
    // without regard to case.
    const std::vector<Case> cases {
        { "a plain body", nullptr, nullptr, "12", "1", 0 },
        { "chunked", nullptr, "Chunked", nullptr, nullptr, 0 },
        { "identity", "IDENTITY", nullptr, "12", nullptr, 0 },
        { "at the limit", nullptr, nullptr, "1000", nullptr, 0 },
        { "gzip", "gzip", nullptr, "12", nullptr, 415 },
        { "a compressed transfer", nullptr, "gzip, chunked", nullptr, nullptr, 501 },
        { "two lengths", nullptr, "chunked", "12", nullptr, 400 },
        { "past the limit", nullptr, nullptr, "1001", nullptr, 413 },
        { "batch 0", nullptr, nullptr, "12", "0", 400 },
        { "a negative batch", nullptr, nullptr, "12", "-1", 400 },
        { "a batch that is no number", nullptr, nullptr, "12", "x", 400 },
        { "an empty batch", nullptr, nullptr, "12", "", 400 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QuorvelBridgeAdmission::checkEmit (c.encoding, c.transfer, c.length, c.batch, 1000), c.expected) << c.what;
}

TEST (BridgePages, BatchesRunOnceAndAnswersWaitUntilPolled)
{
    QuorvelBridgePages pages;
    // The time is handed to add instead of being read inside it, so the end of this test can step
    // past idleLimit without sleeping.
    const auto now = QuorvelBridgePages::Clock::now();
    const auto id = pages.add (now);
    ASSERT_EQ (id.size(), 32u);
    // This reference is good only until the second add further down, which removes the page;
    // nothing may use it after that.
    auto& page = *pages.find (id);
    EXPECT_EQ (pages.find (id + "0"), nullptr);

    using Emit = QuorvelBridgePages::Emit;
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, 1, 100), Emit::run);
    // Set by hand, since no batch is really run here. With 3 recorded, both 3 itself and the lower
    // 2 count as already run.
    page.lastBatch = 3;
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, 3, 100), Emit::alreadyRun);
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, 2, 100), Emit::alreadyRun);
    // Here -1 stands for no number at all, so it is admitted although it is below lastBatch. The
    // text -1 in a request is another matter: checkEmit answers it with 400.
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, -1, 100), Emit::run) << "a batch without a number";

    // Events are numbered in order; the poll that has seen some lets them go.
    QuorvelBridgePages::push (page, QuorvelBridgePages::formatEvent ("__juce__complete", juce::var ("first")));
    // A number beside the text payload shows that payloads keep their JSON type: 2 comes out bare
    // and "first" in quotes.
    QuorvelBridgePages::push (page, QuorvelBridgePages::formatEvent ("__juce__complete", juce::var (2)));
    EXPECT_EQ (QuorvelBridgePages::eventsAsJson (page),
               R"([{"id":1,"eventId":"__juce__complete","payload":"first"},{"id":2,"eventId":"__juce__complete","payload":2}])");
    // Passing the queue's own size as the cap puts the page exactly at it, and that already
    // refuses. Batch 4 is newer than lastBatch, so the refusal can only come from the queue.
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, 4, page.queuedBytes), Emit::refusedUntilPolled);
    // Dropping includes the id given: after 1, only event 2 is left, and it keeps its number
    // instead of moving up to 1.
    QuorvelBridgePages::dropUpTo (page, 1);
    EXPECT_EQ (QuorvelBridgePages::eventsAsJson (page), R"([{"id":2,"eventId":"__juce__complete","payload":2}])");
    QuorvelBridgePages::dropUpTo (page, 2);
    EXPECT_EQ (page.queuedBytes, 0u);
    // The batch refused above is admitted now, even under a cap of one byte, because the queue is
    // empty.
    EXPECT_EQ (QuorvelBridgePages::admitEmit (page, 4, 1), Emit::run);

    // A page that has not polled for a while, with no poll waiting, goes when the next arrives.
    const auto later = pages.add (now + QuorvelBridgePages::idleLimit + std::chrono::seconds (1));
    // The add just made does the clearing: its time lies one second past idleLimit after the first
    // page's, and nothing else ran in between.
    EXPECT_EQ (pages.find (id), nullptr);
    EXPECT_NE (pages.find (later), nullptr);
}

TEST (BridgeDispatch, ABatchRunsItsRegisteredCallsInOrder)
{
    struct Case { const char* what; std::string body; unsigned int expected; };
    // The cap passed below is 3 entries, so three pass and four give 413. Only the shape is judged
    // at this stage: the bare numbers are no calls, yet their batch is accepted.
    const std::vector<Case> cases {
        { "an empty batch", "[]", 0 },
        { "not an array", "{}", 400 },
        { "cut off", "[{", 400 },
        { "too deep", std::string (100, '[') + std::string (100, ']'), 400 },
        { "three calls, the cap", "[1,2,3]", 0 },
        { "four calls", "[1,2,3,4]", 413 },
    };

    for (const auto& c : cases)
    {
        juce::var events;
        EXPECT_EQ (QuorvelBridgeDispatch::readBatch (c.body, 3, events), c.expected) << c.what;
    }

    juce::var events;
    ASSERT_EQ (QuorvelBridgeDispatch::readBatch (R"([
        {"eventId":"__juce__invoke","payload":{"name":"add","params":[1,2],"resultId":7}},
        {"eventId":"other","payload":{"name":"add","params":[5,5],"resultId":8}},
        {"eventId":"__juce__invoke","payload":{"name":"unknown","params":[],"resultId":9}},
        {"eventId":"__juce__invoke","payload":{"name":"add","params":"not a list","resultId":10}},
        {"eventId":"__juce__invoke","payload":{"name":"add","params":[3,4],"resultId":11}}])", 10, events), 0u);

    juce::StringArray ran;
    const QuorvelBridgeDispatch::NativeFunctions functions {
        { "add", [&] (const juce::Array<juce::var>& args, QuorvelBridgeDispatch::Completion done)
          {
              ran.add (juce::String (args.size()));
              // The entry whose params is a string runs with an empty list. Indexing a juce::Array
              // past its end gives a default var, which converts to 0, so that call answers 0 + 0
              // = 0.
              done ((int) args[0] + (int) args[1]);
          } }
    };

    juce::StringArray answers;
    const auto completionFor = [&] (const juce::var& resultId) -> QuorvelBridgeDispatch::Completion
    {
        // The id is captured by value because the completion may be called after the parameter it
        // came from has gone.
        return [&answers, resultId] (juce::var result)
        {
            answers.add (juce::JSON::toString (QuorvelBridgeDispatch::completionPayload (resultId, result), true));
        };
    };

    QuorvelBridgeDispatch::run (events, functions, [] { return false; }, completionFor, nullptr);
    // Entries 8 and 9 leave no trace, one for its eventId and the other for its unregistered name.
    // The remaining three run in order with 2, 0 and 2 arguments.
    EXPECT_EQ (ran.joinIntoString (","), "2,0,2");
    EXPECT_EQ (answers.joinIntoString ("|"), R"({"promiseId": 7, "result": 3}|{"promiseId": 10, "result": 0}|{"promiseId": 11, "result": 7})");

    // A server closing in the middle of a batch runs none of the rest.
    int left = 1;
    answers.clear();
    // The first question finds left at 1, gets false and lowers it to 0; the next gets true. A
    // single answer therefore shows that the question is asked again before later calls.
    QuorvelBridgeDispatch::run (events, functions, [&] { return left-- <= 0; }, completionFor, nullptr);
    EXPECT_EQ (answers.size(), 1);
}

TEST (BridgeResources, InjectsTheScriptWhereverTheDocumentStarts)
{
    const juce::String s ("S");
    struct Case { std::string html, expected; };
    // The cases go down the order of preference: after the head tag, else after the html tag, else
    // after the doctype, else at the very start. The header element must not be taken for a head.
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

TEST (BridgeResources, HtmlPagesAloneGetTheBridgeForANewCopyOfThePage)
{
    const auto resource = [] (const std::string& text, const char* mime)
    {
        QuorvelWebResource r { std::vector<std::byte> (text.size()), mime };
        std::memcpy (r.data.data(), text.data(), text.size());
        return r;
    };

    int registered = 0;
    // Counts the page ids handed out, so the test can tell which responses asked for one.
    const auto registerPage = [&] { ++registered; return std::string ("0123abcd"); };
    const juce::StringArray names { "echo", "record" };

    // An empty MIME type is served as application/octet-stream, and the bytes pass through
    // unchanged even though the bridge is on.
    auto data = serveQuorvelResource (resource ("\x01\x02", ""), true, registerPage, "http://b/", names);
    ASSERT_TRUE (data.has_value());
    EXPECT_EQ (data->body, "\x01\x02");
    EXPECT_EQ (data->mimeType, "application/octet-stream");

    // The charset parameter checks that HTML is recognised by more than an exact match on
    // text/html, and that the full type is still sent on.
    auto page = serveQuorvelResource (resource ("<html><head></head></html>", "text/html; charset=utf-8"), true, registerPage, "http://b/", names);
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html; charset=utf-8");
    EXPECT_EQ (page->body.rfind ("<html><head><script>", 0), 0u) << page->body;
    EXPECT_NE (page->body.find (R"(var base = "http://b/", page = "0123abcd", functions = ["echo","record"];)"), std::string::npos) << page->body;
    EXPECT_EQ (page->body.find ("QUORVEL_"), std::string::npos) << "every name of the script is filled in";
    EXPECT_EQ (registered, 1);

    EXPECT_EQ (serveQuorvelResource (resource ("<html>", "text/html"), false, registerPage, "http://b/", names)->body, "<html>")
        << "a view without the bridge serves its pages as they are";
    EXPECT_FALSE (serveQuorvelResource (resource ("<html>", "text/html"), true, [] { return std::string(); }, "http://b/", names).has_value())
        << "no page id, no page";
    // Still 1: the view without the bridge asked for no id, and the last request used a lambda of
    // its own.
    EXPECT_EQ (registered, 1);
}
