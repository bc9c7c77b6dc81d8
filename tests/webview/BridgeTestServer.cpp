// A bridge with test functions and a small test page, for driving the bridge script from a
// real browser. Prints its root on the first line of stdout; ends when stdin closes.
#include "QuorvelBridgeServer.h"

#include <juce_events/juce_events.h>

#include <cstring>

#include <iostream>
#include <thread>

namespace
{
const char* const testPage = R"(<!DOCTYPE html>
<html><head><title>bridge test</title>
<script>window.sawBridgeFirst = typeof window.__JUCE__ === "object";</script>
</head><body>bridge test</body></html>)";
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray record;

    QuorvelBridgeServer::Setup setup;
    setup.nativeIntegration = true;
    setup.resourceProvider = [] (const juce::String& path) -> std::optional<QuorvelBridgeServer::Resource>
    {
        if (path != "/")
            return std::nullopt;

        const std::string page (testPage);
        std::vector<std::byte> data (page.size());
        std::memcpy (data.data(), page.data(), page.size());
        return QuorvelBridgeServer::Resource { std::move (data), "text/html" };
    };
    setup.nativeFunctions.emplace_back ("echo", [] (const juce::Array<juce::var>& args, auto completion) { completion (args[0]); });
    setup.nativeFunctions.emplace_back ("record", [&] (const juce::Array<juce::var>& args, auto completion)
    {
        record.add (args[0].toString());
        completion (record.size());
    });
    setup.nativeFunctions.emplace_back ("getRecord", [&] (const juce::Array<juce::var>&, auto completion)
    {
        completion (record.joinIntoString (","));
    });
    // Answers after the number of milliseconds it is given, like a long AI request.
    setup.nativeFunctions.emplace_back ("slow", [] (const juce::Array<juce::var>& args, auto completion)
    {
        juce::Timer::callAfterDelay ((int) args[0], [completion] { completion ("slow done"); });
    });

    QuorvelBridgeServer server (std::move (setup));

    if (! server.isRunning())
        return 1;

    std::cout << server.getRoot() << std::endl;

    std::thread watcher ([]
    {
        std::string line;
        while (std::getline (std::cin, line)) {}
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    watcher.join();
    return 0;
}
