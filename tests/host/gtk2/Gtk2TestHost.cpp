// A small VST3 host that carries GTK 2 the way a GTK 2 DAW does (Ardour 7): GTK 2 is loaded
// into the process with its symbols global and initialised before the plug-in comes, and
// its main loop is served from the message loop. The built bundle is then loaded through
// JUCE's VST3 hosting (none of the plug-in's code), and its editor is opened in a window.
// A 10 ms timer on the message thread records the longest time the thread was kept from
// serving it, so a script sees whether opening or closing the editor froze the host.
//
// Commands on stdin, one a line, answered on stdout:
//   open  -> "OPENED <X window id> <ms on the message thread>"
//   close -> "CLOSED <ms on the message thread>"
//   state -> "STATE <the processor's own state chunk in base 64>"
//   gap   -> "GAP <longest ms between two timer ticks since the last gap> <ticks>"
//   quit  -> closes everything, prints "BYE" and ends (as does the end of stdin)
// It prints "READY" once the plug-in is loaded. With --without-gtk2 it is a plain JUCE host.
#include "QuorvelTestHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <iostream>
#include <thread>

namespace
{
// GTK 2 as a host links it: loaded once, globally, initialised on the main thread.
struct Gtk2
{
    using InitCheck = int (*) (int*, char***);
    using EventsPending = int (*)();
    using MainIterationDo = int (*) (int);

    bool load()
    {
        handle = dlopen ("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);

        if (handle == nullptr)
        {
            std::cerr << "cannot load GTK 2: " << dlerror() << std::endl;
            return false;
        }

        auto initCheck = reinterpret_cast<InitCheck> (dlsym (handle, "gtk_init_check"));
        eventsPending = reinterpret_cast<EventsPending> (dlsym (handle, "gtk_events_pending"));
        mainIterationDo = reinterpret_cast<MainIterationDo> (dlsym (handle, "gtk_main_iteration_do"));

        if (initCheck == nullptr || eventsPending == nullptr || mainIterationDo == nullptr)
            return false;

        int argc = 1;
        char name[] = "quorvel-gtk2-host";
        char* args[] = { name, nullptr };
        char** argv = args;
        return initCheck (&argc, &argv) != 0;
    }

    // What a GTK 2 host's main loop does between its own work.
    void serveEvents() const
    {
        if (handle != nullptr)
            for (int i = 0; i < 50 && eventsPending(); ++i)
                mainIterationDo (0);
    }

    void* handle = nullptr;
    EventsPending eventsPending = nullptr;
    MainIterationDo mainIterationDo = nullptr;
};

class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow() : juce::DocumentWindow ("Quorvel GTK2 test host", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
    }
};

class Gtk2TestHost : private juce::Timer
{
public:
    explicit Gtk2TestHost (const Gtk2& gtkToServe) : gtk (gtkToServe) {}

    bool start()
    {
        juce::String error;
        host = std::make_unique<QuorvelTestHost>();
        plugin = host->createInstance (48000.0, 512, error);

        if (plugin == nullptr)
        {
            std::cout << "FAIL: the plug-in did not load: " << error << std::endl;
            return false;
        }

        window = std::make_unique<HostWindow>();
        window->setTopLeftPosition (40, 40);
        lastTick = juce::Time::getMillisecondCounterHiRes();
        startTimer (10);
        std::cout << "READY" << std::endl;
        return true;
    }

    void handle (const juce::String& command)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = [started] { return juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started); };

        if (command == "open")
        {
            window->setContentOwned (plugin->createEditorIfNeeded(), true);
            window->setVisible (true);
            const auto id = window->getPeer() != nullptr ? (juce::pointer_sized_uint) window->getPeer()->getNativeHandle() : 0;
            std::cout << "OPENED " << id << " " << elapsed() << std::endl;
        }
        else if (command == "close")
        {
            window->clearContentComponent();
            window->setVisible (false);
            std::cout << "CLOSED " << elapsed() << std::endl;
        }
        else if (command == "state")
        {
            const auto chunk = QuorvelTestHost::getProcessorChunk (*plugin);
            std::cout << "STATE " << juce::Base64::toBase64 (chunk.getData(), chunk.getSize()) << std::endl;
        }
        else if (command == "gap")
        {
            std::cout << "GAP " << juce::roundToInt (longestGap) << " " << ticks << std::endl;
            longestGap = 0.0;
            ticks = 0;
        }
    }

    void stop()
    {
        stopTimer();

        if (window != nullptr)
            window->clearContentComponent();

        window.reset();
        plugin.reset();
        host.reset();
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestGap = juce::jmax (longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
        gtk.serveEvents();
    }

    const Gtk2& gtk;
    std::unique_ptr<QuorvelTestHost> host;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostWindow> window;
    double lastTick = 0.0, longestGap = 0.0;
    int ticks = 0;
};
} // namespace

int main (int argc, char** argv)
{
    const bool withGtk2 = ! (argc > 1 && juce::String (argv[1]) == "--without-gtk2");
    Gtk2 gtk;

    if (withGtk2 && ! gtk.load())
    {
        std::cout << "FAIL: GTK 2 could not be initialised" << std::endl;
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messages = juce::MessageManager::getInstance();
    Gtk2TestHost testHost (gtk);
    bool ok = false;

    juce::MessageManager::callAsync ([&]
    {
        ok = testHost.start();

        if (! ok)
            messages->stopDispatchLoop();
    });

    std::thread reader ([&]
    {
        std::string line;

        while (std::getline (std::cin, line) && line != "quit")
        {
            juce::WaitableEvent done;
            juce::MessageManager::callAsync ([&] { testHost.handle (line); done.signal(); });
            done.wait (-1);
        }

        juce::MessageManager::callAsync ([&]
        {
            testHost.stop();
            std::cout << "BYE" << std::endl;
            messages->stopDispatchLoop();
        });
    });

    messages->runDispatchLoop();

    if (! ok)
        std::exit (1);  // the reader may still wait for stdin

    reader.join();
    return 0;
}
