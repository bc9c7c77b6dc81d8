// The bridge as the page meets it, against a real editor of a real processor under a private
// display: a native call's round trip (emit, then the long poll that brings the answer), also
// while a local process without the token holds 200 idle and 30 slowloris connections; a 70 KB
// "startDrag" round trip; the process's anonymous memory before, at the peak of and after a
// soak of heavy bodies; the time from constructing the editor to the document's first native
// call; and the time deleting the editor takes with its page connected. Without a display it
// starts itself again under its own Xvfb.
#include "BridgeFigures.h"
#include "BridgeTestClient.h"
#include "QuorvelEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using BridgeFigures::Clock;
using BridgeFigures::msSince;
using BridgeFigures::percentile;

long anonymousKb() { return BridgeFigures::statusKb ("RssAnon"); }

void onMessageThread (std::function<void()> fn)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
    done.wait (-1);
}

struct Rig
{
    Rig()
    {
        onMessageThread ([&]
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
            processor.reset (dynamic_cast<QuorvelProcessor*> (createPluginFilter()));
            editor.reset (dynamic_cast<QuorvelEditor*> (processor->createEditor()));
            root = dynamic_cast<QuorvelWebView*> (editor->getChildComponent (0))->getResourceProviderRoot();
        });
    }

    ~Rig() { onMessageThread ([&] { editor.reset(); processor.reset(); }); }

    std::unique_ptr<QuorvelProcessor> processor;
    std::unique_ptr<QuorvelEditor> editor;
    juce::String root;
};

void reportTimes (benchmark::State& state, const std::vector<double>& times)
{
    state.counters["p50_ms"] = percentile (times, 0.5);
    state.counters["p99_ms"] = percentile (times, 0.99);
    state.counters["max_ms"] = percentile (times, 1.0);
}

void nativeCallRoundTrip (benchmark::State& state)
{
    Rig rig;
    BridgeTestClient page (rig.root);
    const auto id = page.loadPage();
    std::vector<double> times;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize (page.call (id, "getHostInfo", {}));
        times.push_back (msSince (start));
    }

    reportTimes (state, times);
}

// The same calls while a process without the token holds 200 idle and 30 slowloris connections.
void nativeCallUnderStrangerLoad (benchmark::State& state)
{
    Rig rig;
    BridgeTestClient page (rig.root);
    const auto id = page.loadPage();

    juce::ChildProcess stranger;

    if (! stranger.start (juce::StringArray { QUORVEL_BRIDGE_STRANGER, juce::String (page.port), "200", "30", "600" }))
    {
        state.SkipWithError ("the stranger did not start");
        return;
    }

    char first[16] = {};
    stranger.readProcessOutput (first, 8);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    std::vector<double> times;

    // Spread over seconds, so that the slow connections go on sending meanwhile.
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize (page.call (id, "getHostInfo", {}));
        times.push_back (msSince (start));
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        state.ResumeTiming();
    }

    stranger.kill();
    reportTimes (state, times);
}

void startDrag70KB (benchmark::State& state)
{
    Rig rig;
    BridgeTestClient page (rig.root);
    const auto id = page.loadPage();
    const bool sameBytes = state.range (0) == 1;

    juce::MemoryBlock midi (70000);
    juce::Random random (7);
    random.fillBitsRandomly (midi.getData(), midi.getSize());
    std::vector<double> times;
    int n = 0;

    for (auto _ : state)
    {
        // A changed pattern is written anew; an unchanged one is found in the cache.
        if (! sameBytes)
            static_cast<char*> (midi.getData())[0] = (char) (++n);

        const auto text = juce::Base64::toBase64 (midi.getData(), midi.getSize());
        const auto start = Clock::now();
        benchmark::DoNotOptimize (page.call (id, "startDrag", { text, "Quorvel_bench_" + juce::String (n) + ".mid" }));
        times.push_back (msSince (start));
    }

    reportTimes (state, times);
}

// Emits of 8 MiB (a "getHostInfo" that ignores its argument), sent by other processes over four
// connections at once: the figures are the server's process's own.
void heavyBodySoak (benchmark::State& state)
{
    Rig rig;
    BridgeTestClient page (rig.root);
    const auto id = page.loadPage();
    const auto body = "[" + BridgeTestClient::invokeJson ("getHostInfo", { juce::String (std::string (8 * 1024 * 1024, 'a')) }, 1) + "]";
    const auto request = "POST " + page.emitPath (id) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (page.port)
                         + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    page.call (id, "getHostInfo", {});

    const auto before = anonymousKb();
    std::atomic<long> peak { before };
    std::atomic<bool> running { true };
    std::thread sampler ([&] { while (running) { peak = std::max (peak.load(), anonymousKb()); std::this_thread::sleep_for (std::chrono::milliseconds (5)); } });

    for (auto _ : state)
        if (sendFromOtherProcesses (page.port, request, 4, 10) != 40)
            state.SkipWithError ("a body was refused");

    page.call (id, "getHostInfo", {});  // everything sent before it has been dispatched
    running = false;
    sampler.join();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    state.counters["before_MB"] = (double) before / 1024.0;
    state.counters["peak_MB"] = (double) peak / 1024.0;
    state.counters["after_MB"] = (double) anonymousKb() / 1024.0;
}

// A plug-in made as JUCE's wrappers make it, its editor shown in a window of its own as a
// host shows it. Message thread only.
struct ShownEditor
{
    void makeProcessor() { processor.reset (dynamic_cast<QuorvelProcessor*> (createPluginFilter())); }

    void show()
    {
        editor.reset (dynamic_cast<QuorvelEditor*> (processor->createEditor()));
        window = std::make_unique<juce::DocumentWindow> ("bench", juce::Colours::black, 0);
        window->setContentNonOwned (editor.get(), true);
        window->setVisible (true);
    }

    void closeAll()
    {
        window.reset();
        editor.reset();
        processor.reset();
    }

    std::unique_ptr<QuorvelProcessor> processor;
    std::unique_ptr<QuorvelEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

std::atomic<bool> pageHasCalled { false };

// From the editor's constructor to the first call its document makes.
void editorToFirstCall (benchmark::State& state)
{
    QuorvelBridgeServer::setCallObserver ([] (const juce::String&) { pageHasCalled = true; });
    std::vector<double> times;

    for (auto _ : state)
    {
        pageHasCalled = false;
        ShownEditor shown;
        const auto start = Clock::now();

        onMessageThread ([&]
        {
            shown.makeProcessor();
            shown.show();
        });

        while (! pageHasCalled && msSince (start) < 10000)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        const auto ms = msSince (start);

        if (! pageHasCalled)
        {
            state.SkipWithError ("the document made no native call within 10 s");
            onMessageThread ([&] { shown.closeAll(); });
            break;
        }

        times.push_back (ms);
        onMessageThread ([&] { shown.closeAll(); });
    }

    QuorvelBridgeServer::setCallObserver (nullptr);
    state.counters["median_ms"] = percentile (times, 0.5);
}

// The longest the message thread went without running a posted message, measured by posting
// one every 2 ms from a thread of its own: what a host's own UI would feel while it happens.
struct MessageThreadStallProbe
{
    MessageThreadStallProbe()
        : probe ([this]
          {
              while (! stop)
              {
                  auto ran = std::make_shared<std::atomic<bool>> (false);
                  const auto posted = Clock::now();
                  juce::MessageManager::callAsync ([ran] { *ran = true; });

                  while (! *ran && ! stop)
                      std::this_thread::sleep_for (std::chrono::microseconds (200));

                  longest = std::max (longest.load(), msSince (posted));
                  std::this_thread::sleep_for (std::chrono::milliseconds (2));
              }
          }) {}

    ~MessageThreadStallProbe()
    {
        stop = true;
        probe.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<double> longest { 0.0 };
    std::thread probe;
};

// Opening the editor as a host does (made and shown on the message thread), its page shown
// (its first call), and closing it: how long each step holds the message thread, and the
// longest the thread was held at any moment of the whole cycle (the process's first opening
// apart, where JUCE itself first loads fonts and meets the display).
void editorOpenShowClose (benchmark::State& state)
{
    QuorvelBridgeServer::setCallObserver ([] (const juce::String&) { pageHasCalled = true; });
    std::vector<double> openMs, pageMs, closeMs, stallMs;

    for (auto _ : state)
    {
        pageHasCalled = false;
        ShownEditor shown;
        onMessageThread ([&] { shown.makeProcessor(); });

        std::optional<MessageThreadStallProbe> stalls (std::in_place);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto start = Clock::now();

        onMessageThread ([&]
        {
            const auto opening = Clock::now();
            shown.show();
            openMs.push_back (msSince (opening));
        });

        while (! pageHasCalled && msSince (start) < 10000)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (! pageHasCalled)
        {
            state.SkipWithError ("the document made no native call within 10 s");
            stalls.reset();
            onMessageThread ([&] { shown.closeAll(); });
            break;
        }

        pageMs.push_back (msSince (start));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        onMessageThread ([&]
        {
            const auto closing = Clock::now();
            shown.window.reset();
            shown.editor.reset();
            closeMs.push_back (msSince (closing));
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stallMs.push_back (stalls->longest);
        stalls.reset();
        onMessageThread ([&] { shown.processor.reset(); });
    }

    QuorvelBridgeServer::setCallObserver (nullptr);
    state.counters["open_ms"] = percentile (openMs, 0.5);
    state.counters["page_ms"] = percentile (pageMs, 0.5);
    state.counters["close_ms"] = percentile (closeMs, 0.5);
    state.counters["stall_first_ms"] = stallMs.empty() ? 0.0 : stallMs.front();
    stallMs.erase (stallMs.begin(), stallMs.begin() + (stallMs.empty() ? 0 : 1));
    state.counters["stall_max_ms"] = percentile (stallMs, 1.0);
}

// Deleting the editor while its own page and another copy of it are connected: a keep-alive
// connection idle between calls and a long poll waiting, each.
void editorCloseWithPageConnected (benchmark::State& state)
{
    QuorvelBridgeServer::setCallObserver ([] (const juce::String&) { pageHasCalled = true; });
    std::vector<double> times;

    for (auto _ : state)
    {
        pageHasCalled = false;
        ShownEditor shown;
        juce::String root;

        onMessageThread ([&]
        {
            shown.makeProcessor();
            shown.show();
            root = dynamic_cast<QuorvelWebView*> (shown.editor->getChildComponent (0))->getResourceProviderRoot();
        });

        for (int i = 0; i < 5000 && ! pageHasCalled; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        BridgeTestClient page (root);
        const auto id = page.loadPage();
        httplib::Client keptAlive (page.host, page.port);
        keptAlive.set_keep_alive (true);
        keptAlive.Post (page.emitPath (id).c_str(), "[" + BridgeTestClient::invokeJson ("getHostInfo", {}, 1) + "]", "application/json");
        const auto events = page.poll (id, 0);
        std::thread longPoll ([&] { page.poll (id, events.size() > 0 ? (juce::int64) events[0]["id"] : 0); });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        double ms = 0.0;
        onMessageThread ([&]
        {
            shown.window->setContentNonOwned (nullptr, false);
            const auto start = Clock::now();
            shown.editor.reset();
            ms = msSince (start);
            shown.closeAll();
        });

        longPoll.join();
        times.push_back (ms);
    }

    QuorvelBridgeServer::setCallObserver (nullptr);
    state.counters["median_ms"] = percentile (times, 0.5);
    state.counters["max_ms"] = percentile (times, 1.0);
}
} // namespace

BENCHMARK (nativeCallRoundTrip)->Iterations (500)->Unit (benchmark::kMillisecond);
BENCHMARK (nativeCallUnderStrangerLoad)->Iterations (500)->Unit (benchmark::kMillisecond);
BENCHMARK (startDrag70KB)->Arg (0)->Arg (1)->Iterations (100)->Unit (benchmark::kMillisecond);
BENCHMARK (heavyBodySoak)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (editorToFirstCall)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (editorOpenShowClose)->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK (editorCloseWithPageConnected)->Iterations (5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // A private display and a private home (the drag files land in its music folder); the
    // benchmark starts itself again inside them.
    if (juce::SystemStats::getEnvironmentVariable ("QUORVEL_BENCH_INSIDE", {}).isEmpty())
    {
        const auto home = juce::File::createTempFile ("quorvel-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("QUORVEL_BENCH_INSIDE", "1", 1);

        std::vector<char*> args { const_cast<char*> (QUORVEL_WITH_DISPLAY) };
        for (int i = 0; i < argc; ++i)
            args.push_back (argv[i]);
        args.push_back (nullptr);

        const auto child = fork();

        if (child == 0)
        {
            execv (QUORVEL_WITH_DISPLAY, args.data());
            _exit (127);
        }

        int status = 0;
        waitpid (child, &status, 0);
        home.deleteRecursively();
        return WIFEXITED (status) ? WEXITSTATUS (status) : 1;
    }

    std::signal (SIGPIPE, SIG_IGN);
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    std::thread runner ([]
    {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    runner.join();
    return 0;
}
