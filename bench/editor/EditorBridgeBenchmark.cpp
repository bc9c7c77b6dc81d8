// The bridge as the page meets it, against a real editor of a real processor under a private
// display: a native call's round trip (emit, then the long poll that brings the answer), a
// 70 KB "startDrag" round trip, and the time from constructing the editor to the document's
// first native call. Without a display it starts itself again under its own Xvfb.
#include "BridgeTestClient.h"
#include "QuorvelEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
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

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void nativeCallRoundTrip (benchmark::State& state)
{
    Rig rig;
    BridgeTestClient page (rig.root);
    const auto id = page.loadPage();
    std::vector<double> times;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (page.call (id, "getHostInfo", {}));
        times.push_back (msSince (start));
    }

    state.counters["median_ms"] = median (times);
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
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (page.call (id, "startDrag", { text, "Quorvel_bench_" + juce::String (n) + ".mid" }));
        times.push_back (msSince (start));
    }

    state.counters["median_ms"] = median (times);
}

// From the editor's constructor to the first call its document makes.
void editorToFirstCall (benchmark::State& state)
{
    const juce::File trace (juce::SystemStats::getEnvironmentVariable ("QUORVEL_BRIDGE_TRACE_FILE", {}));
    std::vector<double> times;

    for (auto _ : state)
    {
        trace.deleteFile();
        std::unique_ptr<QuorvelProcessor> processor;
        std::unique_ptr<QuorvelEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
        const auto start = std::chrono::steady_clock::now();

        onMessageThread ([&]
        {
            processor.reset (dynamic_cast<QuorvelProcessor*> (createPluginFilter()));
            editor.reset (dynamic_cast<QuorvelEditor*> (processor->createEditor()));
            window = std::make_unique<juce::DocumentWindow> ("bench", juce::Colours::black, 0);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        });

        while (trace.getSize() == 0 && msSince (start) < 10000)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        const auto ms = msSince (start);

        if (trace.getSize() == 0)
        {
            state.SkipWithError ("the document made no native call within 10 s");
            onMessageThread ([&] { window.reset(); editor.reset(); processor.reset(); });
            break;
        }

        times.push_back (ms);
        onMessageThread ([&] { window.reset(); editor.reset(); processor.reset(); });
    }

    state.counters["median_ms"] = median (times);
}
} // namespace

BENCHMARK (nativeCallRoundTrip)->Iterations (500)->Unit (benchmark::kMillisecond);
BENCHMARK (startDrag70KB)->Arg (0)->Arg (1)->Iterations (100)->Unit (benchmark::kMillisecond);
BENCHMARK (editorToFirstCall)->Iterations (5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // A private display, a private home (the drag files land in its music folder) and a trace
    // of the page's calls; the benchmark starts itself again inside them.
    if (juce::SystemStats::getEnvironmentVariable ("QUORVEL_BENCH_INSIDE", {}).isEmpty())
    {
        const auto home = juce::File::createTempFile ("quorvel-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("QUORVEL_BENCH_INSIDE", "1", 1);
        setenv ("QUORVEL_BRIDGE_TRACE_FILE", home.getChildFile ("trace.txt").getFullPathName().toRawUTF8(), 1);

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
