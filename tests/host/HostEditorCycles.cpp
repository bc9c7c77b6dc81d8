// The VST3 plug-in in the test host (JUCE's VST3PluginFormat; none of the plug-in's code),
// under a private display: its editor opens and closes ten times, each time loading the
// document afresh, and leaves neither processes, threads nor open files behind. What shows that
// the document ran is what a host sees: the state it saves replaces the one it was given.
// The variable the plug-in once took a trace file from is set, and no file appears.
#include "QuorvelTestHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <thread>

namespace
{
void onMessageThread (std::function<void()> fn)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
    done.wait (-1);
}

int countEntries (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
}

juce::String childProcesses()
{
    juce::StringArray children;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " ", "");

    children.removeEmptyStrings();
    return children.joinIntoString (" ");
}

int fail (const juce::String& why)
{
    std::cout << "FAIL: " << why << std::endl;
    return 1;
}

int runCycles (const juce::File& trace)
{
    std::unique_ptr<QuorvelTestHost> host;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::String error;

    onMessageThread ([&]
    {
        host = std::make_unique<QuorvelTestHost>();
        plugin = host->createInstance (48000.0, 512, error);
        window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
    });

    if (plugin == nullptr)
        return fail ("the plug-in did not load: " + error);

    int threadsAfterFirst = 0, filesAfterFirst = 0;

    for (int cycle = 1; cycle <= 10; ++cycle)
    {
        // Each opening loads the document afresh, which reads the state it is given (not one it
        // can use) and saves its own in its place.
        const auto given = "not a state of the document, opening " + juce::String (cycle);

        onMessageThread ([&]
        {
            QuorvelTestHost::setComponentState (*plugin, makeQuorvelStateChunk (given));
            window->setContentOwned (plugin->createEditorIfNeeded(), true);
            window->setVisible (true);
        });

        bool loaded = false;

        for (int i = 0; i < 200 && ! loaded; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            onMessageThread ([&] { loaded = uiStateTextOf (QuorvelTestHost::getProcessorChunk (*plugin)) != given; });
        }

        if (! loaded)
            return fail ("opening " + juce::String (cycle) + ": the document never saved its state");

        if (childProcesses().isEmpty())
            return fail ("opening " + juce::String (cycle) + ": no browser helper runs");

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        onMessageThread ([&] { window->clearContentComponent(); });
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closing;

        // The view's helper ends within a moment of the editor closing.
        for (int i = 0; i < 100 && childProcesses().isNotEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        if (const auto left = childProcesses(); left.isNotEmpty())
            return fail ("closing " + juce::String (cycle) + " left child processes: " + left);

        const auto goneMs = juce::Time::getMillisecondCounterHiRes() - closing;

        const int threads = countEntries ("/proc/self/task"), files = countEntries ("/proc/self/fd");

        if (cycle == 1)
        {
            threadsAfterFirst = threads;
            filesAfterFirst = files;
        }
        else if (threads > threadsAfterFirst + 2 || files > filesAfterFirst + 4)
        {
            return fail ("closing " + juce::String (cycle) + ": " + juce::String (threads) + " threads (" + juce::String (threadsAfterFirst)
                         + " after the first), " + juce::String (files) + " open files (" + juce::String (filesAfterFirst) + ")");
        }

        if (getenv ("QUORVEL_LIST_FDS"))
            for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false))
                std::cout << "  fd " << fd.getFileName() << " -> " << fd.getLinkedTarget().getFullPathName() << std::endl;

        std::cout << "cycle " << cycle << ": closed in " << juce::roundToInt (closeMs) << " ms, helper gone after "
                  << juce::roundToInt (goneMs) << " ms, " << threads << " threads, " << files << " open files" << std::endl;
    }

    onMessageThread ([&] { window.reset(); plugin.reset(); host.reset(); });

    if (trace.exists())
        return fail ("the plug-in wrote a file named by an environment variable: " + trace.getFullPathName());

    std::cout << "ok: the editor opened and closed 10 times" << std::endl;
    return 0;
}
} // namespace

int main()
{
    // A test variable of earlier builds: the plug-in must take nothing from it. The file would
    // be in the run's own home folder, which nothing else writes to.
    const auto trace = juce::File ("~/quorvel-vst3-trace.txt");
    trace.deleteFile();
    setenv ("QUORVEL_BRIDGE_TRACE_FILE", trace.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    std::thread driver ([&]
    {
        result = runCycles (trace);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    driver.join();
    trace.deleteFile();
    return result;
}
