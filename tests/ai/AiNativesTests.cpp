// The AI and key natives on a real message thread (no editor), built with AddressSanitizer:
// an answer that arrives after the editor has gone must be dropped without touching it.

#include "AiGatewayInternal.h"
#include "AiKeyStore.h"
#include "AiNativesInternal.h"
#include "JuceTestPrinters.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace
{
    // Runs the message loop until the condition holds or the time is up.
    bool dispatchUntil (std::function<bool()> done, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    void dispatchFor (int ms)
    {
        dispatchUntil ([] { return false; }, ms);
    }

    // What one call's completion saw.
    struct Answer
    {
        int calls = 0;
        bool onMessageThread = false;
        juce::var result;

        QuorvelNativeCompletion completion()
        {
            return [this] (juce::var v)
            {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                result = v;
            };
        }

        juce::String text (const char* name) const   { return result.getProperty (name, {}).toString(); }
        int status() const                            { return (int) result.getProperty ("status", -1); }
    };

    // Sends through the real gateway to a loopback provider with a fixed key.
    AiNativesInternal::RequestSender loopbackSender (const std::string& baseUrl)
    {
        return [baseUrl] (const juce::String& name, const juce::String& path, const juce::String& body)
        {
            const auto* real = findAiProvider (name);
            auto entry = real != nullptr ? *real : AiProviderInfo {};
            entry.baseUrl = baseUrl.c_str();
            return AiGatewayInternal::sendAiRequestTo (real != nullptr ? &entry : nullptr, name, path, body,
                                                       [] (const juce::String&) { return juce::String ("sk-loopback"); });
        };
    }

    AiNativesInternal::ThreadLauncher realLauncher()
    {
        return [] (std::function<void()> job) { return juce::Thread::launch (std::move (job)); };
    }

    juce::Array<juce::var> args (std::initializer_list<const char*> texts)
    {
        juce::Array<juce::var> a;
        for (auto* t : texts)
            a.add (juce::String (t));
        return a;
    }

    // A one-shot gate that a blocked request waits on.
    struct Gate
    {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;

        void release()  { { std::lock_guard<std::mutex> l (m); open = true; } cv.notify_all(); }
        bool wait (int ms)
        {
            std::unique_lock<std::mutex> l (m);
            return cv.wait_for (l, std::chrono::milliseconds (ms), [this] { return open; });
        }
    };

    class AiNatives : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QUORVEL_REQUIRE_PRIVATE_KEYRING();
            ASSERT_TRUE (deleteApiKey ("anthropic"));
            ASSERT_TRUE (deleteApiKey ("openai"));
        }

        juce::ScopedJuceInitialiser_GUI juce;
        std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    };
}

TEST_F (AiNatives, ARefusedRequestAnswersLaterOnTheMessageThread)
{
    struct Case { std::initializer_list<const char*> arguments; const char* error; };
    const Case cases[] = {
        { { "anthropic", "/v1/models" }, "This request isn't allowed." },
        { { "Anthropic", "/v1/messages", "{}" }, "This request isn't allowed." },
        { { "openai", "/v1/messages", "{}" }, "This request isn't allowed." },
        { {}, "This request isn't allowed." },
        // No key is stored, so allowed requests stop at the key and never reach the network.
        { { "anthropic", "/v1/messages", "{}" }, "Add your API key first." },
        { { "openai", "/v1/models" }, "Add your API key first." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        Answer answer;
        aiRequestNative (args (c.arguments), answer.completion(), aliveFlag);
        EXPECT_EQ (answer.calls, 0) << "answers only later, from the message loop";

        ASSERT_TRUE (dispatchUntil ([&] { return answer.calls > 0; }));
        dispatchFor (50);
        EXPECT_EQ (answer.calls, 1);
        EXPECT_TRUE (answer.onMessageThread);
        EXPECT_EQ (answer.status(), 0);
        EXPECT_EQ (answer.text ("body"), "");
        EXPECT_EQ (answer.text ("error"), c.error);

        // The page reads a plain object with exactly these three keys, in this order.
        auto* object = answer.result.getDynamicObject();
        ASSERT_NE (object, nullptr);
        auto& properties = object->getProperties();
        ASSERT_EQ (properties.size(), 3);
        EXPECT_EQ (properties.getName (0).toString(), "status");
        EXPECT_EQ (properties.getName (1).toString(), "body");
        EXPECT_EQ (properties.getName (2).toString(), "error");
        EXPECT_TRUE (properties.getValueAt (0).isInt());
    }
}

TEST_F (AiNatives, AMissingBodyIsSentAsAGetAndTheAnswerComesBackWhole)
{
    LoopbackHttpServer server ([] (const RecordedRequest&) { return CannedResponse { 429, "{\"error\":{\"message\":\"slow\"}}", {}, false }; });
    Answer answer;

    AiNativesInternal::aiRequestNativeWith (args ({ "anthropic", "/v1/models?limit=100" }), answer.completion(), aliveFlag,
                                            loopbackSender (server.baseUrl()), realLauncher());

    ASSERT_TRUE (dispatchUntil ([&] { return answer.calls > 0; }));
    EXPECT_EQ (answer.status(), 429);
    EXPECT_EQ (answer.text ("body"), "{\"error\":{\"message\":\"slow\"}}");
    EXPECT_EQ (answer.text ("error"), "");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/v1/models?limit=100");
    EXPECT_EQ (requests[0].body, "");
}

TEST_F (AiNatives, TwoRequestsAtOnceRunSideBySideAndEachGetsItsOwnAnswer)
{
    // The server answers neither request before both have arrived: run one after the
    // other, the first would wait out the gate and answer "late".
    Gate bothArrived;
    std::atomic<int> arrived { 0 };
    LoopbackHttpServer server ([&] (const RecordedRequest& r)
    {
        if (++arrived == 2)
            bothArrived.release();
        const auto together = bothArrived.wait (5000);
        return CannedResponse { 200, (together ? "together " : "late ") + r.target, {}, false };
    });

    Answer messages, listing;
    const auto send = loopbackSender (server.baseUrl());
    AiNativesInternal::aiRequestNativeWith (args ({ "openai", "/v1/chat/completions", "{\"n\":1}" }), messages.completion(), aliveFlag, send, realLauncher());
    AiNativesInternal::aiRequestNativeWith (args ({ "openai", "/v1/models", "" }), listing.completion(), aliveFlag, send, realLauncher());

    ASSERT_TRUE (dispatchUntil ([&] { return messages.calls > 0 && listing.calls > 0; }));
    dispatchFor (50);
    EXPECT_EQ (messages.calls, 1);
    EXPECT_EQ (listing.calls, 1);
    EXPECT_EQ (messages.text ("body"), "together /v1/chat/completions");
    EXPECT_EQ (listing.text ("body"), "together /v1/models");
    EXPECT_TRUE (messages.onMessageThread && listing.onMessageThread);
}

TEST_F (AiNatives, AnAnswerAfterTheEditorHasGoneIsDropped)
{
    // Stands in for the editor: the completion reaches into it, as the real bridge's does.
    struct FakeEditor { int answersShown = 0; };
    auto* editor = new FakeEditor();
    auto sentinel = std::make_shared<int> (0);

    Gate requestMayFinish;
    std::atomic<bool> requestFinished { false };
    std::atomic<bool> sawMessageThread { true };

    AiNativesInternal::aiRequestNativeWith (
        args ({ "anthropic", "/v1/messages", "{}" }),
        [editor, sentinel] (juce::var) { ++editor->answersShown; },
        aliveFlag,
        [&] (const juce::String&, const juce::String&, const juce::String&)
        {
            sawMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            requestMayFinish.wait (10000);
            requestFinished = true;
            return AiResponse { 200, "{\"late\":true}", {} };
        },
        realLauncher());

    // The editor's destructor: clear the flag first, then let go of it, then go away.
    aliveFlag->store (false);
    aliveFlag.reset();
    delete editor;

    requestMayFinish.release();
    ASSERT_TRUE (dispatchUntil ([&] { return requestFinished.load(); }));

    // The job's thread ends and the posted delivery runs; both let go of the completion.
    EXPECT_TRUE (dispatchUntil ([&] { return sentinel.use_count() == 1; }));
    EXPECT_FALSE (sawMessageThread.load());
}

TEST_F (AiNatives, AThreadThatCannotStartAnswersAtOnce)
{
    Answer answer;
    bool sent = false;

    AiNativesInternal::aiRequestNativeWith (args ({ "anthropic", "/v1/messages", "{}" }), answer.completion(), aliveFlag,
                                            [&] (const juce::String&, const juce::String&, const juce::String&) { sent = true; return AiResponse {}; },
                                            [] (std::function<void()>) { return false; });

    EXPECT_EQ (answer.calls, 1);
    EXPECT_FALSE (sent);
    EXPECT_EQ (answer.status(), 0);
    EXPECT_EQ (answer.text ("body"), "");
    EXPECT_EQ (answer.text ("error"), "Couldn't start the AI request. Please try again.");

    dispatchFor (50);
    EXPECT_EQ (answer.calls, 1);
}

TEST_F (AiNatives, TheKeyNativesAnswerAtOnceAndHasApiKeyFollowsTheStore)
{
    auto call = [] (auto native, juce::Array<juce::var> a)
    {
        int calls = 0;
        juce::var answer;
        native (a, [&] (juce::var v) { ++calls; answer = v; });
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (answer.isBool());
        return (bool) answer;
    };

    EXPECT_TRUE (call (setApiKeyNative, args ({ "openai", "\n sk-proj-abc  " })));
    EXPECT_EQ (loadApiKey ("openai"), "sk-proj-abc");
    EXPECT_TRUE (call (hasApiKeyNative, args ({ "openai" })));
    EXPECT_FALSE (call (hasApiKeyNative, args ({ "anthropic" })));
    EXPECT_FALSE (call (setApiKeyNative, args ({ "OpenAI", "sk-x" })));
    EXPECT_FALSE (call (hasApiKeyNative, args ({ "OpenAI" })));
    EXPECT_TRUE (call (setApiKeyNative, args ({ "openai", "   " })));
    EXPECT_FALSE (call (hasApiKeyNative, args ({ "openai" })));
    EXPECT_TRUE (call (setApiKeyNative, args ({ "openai" })));
}

TEST_F (AiNatives, ARequestUsesTheKeyStoredJustBefore)
{
    // The real native path up to the gateway, whose key comes from the real store.
    LoopbackHttpServer server;
    const std::string base = server.baseUrl();
    auto sendWithStore = [base] (const juce::String& name, const juce::String& path, const juce::String& body)
    {
        auto entry = *findAiProvider (name);
        entry.baseUrl = base.c_str();
        return AiGatewayInternal::sendAiRequestTo (&entry, name, path, body, loadApiKey);
    };

    for (auto* key : { "sk-ant-one", "sk-ant-two" })
    {
        setApiKeyNative (args ({ "anthropic", key }), [] (juce::var) {});
        Answer answer;
        AiNativesInternal::aiRequestNativeWith (args ({ "anthropic", "/v1/messages", "{}" }), answer.completion(), aliveFlag,
                                                sendWithStore, realLauncher());
        ASSERT_TRUE (dispatchUntil ([&] { return answer.calls > 0; }));
        EXPECT_EQ (server.requests().back().header ("x-api-key"), key);
        EXPECT_EQ (answer.text ("body"), "{}");
    }
}
