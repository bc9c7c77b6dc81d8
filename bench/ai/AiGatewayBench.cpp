// The gateway's cost per request against a loopback server that answers at once, beside
// a plain libcurl request to the same server: the difference is what JUCE's URL stream
// adds (its curl loop sleeps 100 ms whenever curl has no socket to wait on yet).

#include "AiGatewayInternal.h"
#include "AiKeyStore.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace
{
    LoopbackHttpServer& server()
    {
        static LoopbackHttpServer s ([] (const RecordedRequest&) { return CannedResponse { 200, "{\"data\":[]}", {}, false }; });
        return s;
    }

    const AiProviderInfo& loopbackAnthropic()
    {
        static const std::string base = server().baseUrl();
        static const auto entry = [&] { auto e = *findAiProvider ("anthropic"); e.baseUrl = base.c_str(); return e; }();
        return entry;
    }

    juce::String fixedKey (const juce::String&)   { return "sk-bench"; }

    void gatewayListing (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto r = AiGatewayInternal::sendAiRequestTo (&loopbackAnthropic(), "anthropic", "/v1/models?limit=100", {}, fixedKey);
            if (r.status != 200)
                state.SkipWithError ("request failed");
        }
    }

    void gatewayMessages (benchmark::State& state)
    {
        const auto body = "{\"messages\":\"" + juce::String::repeatedString ("x", 4000) + "\"}";
        for (auto _ : state)
        {
            auto r = AiGatewayInternal::sendAiRequestTo (&loopbackAnthropic(), "anthropic", "/v1/messages", body, fixedKey);
            if (r.status != 200)
                state.SkipWithError ("request failed");
        }
    }

    size_t discard (char*, size_t size, size_t count, void*)   { return size * count; }

    void plainCurlListing (benchmark::State& state)
    {
        const auto url = server().baseUrl() + "/v1/models?limit=100";
        for (auto _ : state)
        {
            auto* curl = curl_easy_init();
            curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
            if (curl_easy_perform (curl) != CURLE_OK)
                state.SkipWithError ("request failed");
            curl_easy_cleanup (curl);
        }
    }

    // Stores and deletes a key, so it runs only in a private keyring session:
    // tests/ai/with-keyring.sh build/bench/ai/quorvel_bench_ai_gateway
    void keyStoreLoad (benchmark::State& state)
    {
        if (! inPrivateKeyringSession() || ! storeApiKey ("anthropic", "sk-bench-key"))
        {
            state.SkipWithError ("needs a private keyring session");
            for (auto _ : state) {}
            return;
        }

        for (auto _ : state)
            benchmark::DoNotOptimize (loadApiKey ("anthropic"));

        deleteApiKey ("anthropic");
    }
}

BENCHMARK (gatewayListing)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (gatewayMessages)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (plainCurlListing)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (keyStoreLoad)->Unit (benchmark::kMillisecond);
