#include "QuorvelBrowserComponent.h"
#include "QuorvelRuntimeLibraries.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <sys/ioctl.h>
#endif

using Options = QuorvelBrowserComponent::Options;

Options Options::withBackend (Backend backend) const
{
    auto copy = *this;
    copy.browserOptions = browserOptions.withBackend (backend);
    return copy;
}

Options Options::withWinWebView2Options (const WinWebView2& options) const
{
    auto copy = *this;
    copy.browserOptions = browserOptions.withWinWebView2Options (options);
    return copy;
}

Options Options::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
    copy.browserOptions = browserOptions.withKeepPageLoadedWhenBrowserIsHidden();
    return copy;
}

Options Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.setup.nativeIntegration = enabled;
    return copy;
}

Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    copy.setup.nativeFunctions.emplace_back (name.toString(), std::move (function));
    return copy;
}

Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> allowedOrigin) const
{
    auto copy = *this;
    copy.setup.resourceProvider = std::move (provider);
    copy.setup.allowedOrigin = std::move (allowedOrigin);
    return copy;
}

//==============================================================================
// JUCE's view, reporting its navigations to the component that owns it while it has one.
class QuorvelBrowserComponent::Browser : public juce::WebBrowserComponent
{
public:
    Browser (QuorvelBrowserComponent& ownerToUse, const juce::WebBrowserComponent::Options& options)
        : juce::WebBrowserComponent (options), owner (&ownerToUse) {}

    bool pageAboutToLoad (const juce::String& newURL) override { return owner != nullptr && owner->pageAboutToLoad (newURL); }

    void detach() { owner = nullptr; }

private:
    QuorvelBrowserComponent* owner;
};

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// JUCE's own step of its Linux message loop: serves one waiting message, if any.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

//==============================================================================
namespace
{
// The two pipe ends of a view that JUCE's Linux view opened while it was made: the helper's
// output (read by the view's reader thread) and the reader's stop pipe (a byte in it ends
// the reader's loop).
struct QuorvelBrowserPipes
{
    int helperOutput = -1, stopRead = -1, stopWrite = -1;
};

QuorvelBrowserPipes findBrowserPipes (const std::vector<QuorvelBrowserHelperGuard::Pipe>& pipes)
{
    QuorvelBrowserPipes found;

   #if JUCE_LINUX || JUCE_BSD
    for (const auto& p : pipes)
    {
        const auto sameInode = std::count_if (pipes.begin(), pipes.end(), [&] (const auto& o) { return o.inode == p.inode; });
        const auto mode = fcntl (p.fd, F_GETFL) & O_ACCMODE;

        // The helper's output is ours to read only; both ends of the stop pipe are ours.
        if (sameInode == 1 && mode == O_RDONLY)
            found.helperOutput = p.fd;
        else if (sameInode == 2 && mode == O_RDONLY)
            found.stopRead = p.fd;
        else if (sameInode == 2 && mode == O_WRONLY)
            found.stopWrite = p.fd;
    }
   #endif

    return found;
}

// JUCE 7's Linux view hands each message of its helper to the message thread and waits for
// it there, and its destructor waits for that reader thread to end; deleting the view while
// the reader waits for the message thread deadlocks. So a closed view first gets a byte in its
// reader's stop pipe and is deleted later, from the message loop, once the reader has taken
// that byte and so left its loop: it then takes no message any more, and the messages it
// handed over before have run. Views still waiting when JUCE shuts down are dealt with then.
class QuorvelBrowserReaper : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void add (std::unique_ptr<juce::Component> browser, std::vector<QuorvelBrowserHelperGuard::Pipe> pipes)
    {
        if (instance == nullptr)
            instance = new QuorvelBrowserReaper();

        const auto ends = findBrowserPipes (pipes);
        Waiting w { std::move (browser), std::move (pipes), ends };
        w.askReaderToStop();
        instance->waiting.push_back (std::move (w));
        instance->startTimer (20);
    }

    static bool anyWaiting() { return instance != nullptr && ! instance->waiting.empty(); }

    // Runs at JUCE's shutdown, when no message loop turns any more: the queue is served here
    // by hand until every reader has stopped. A reader can still be left waiting for a helper
    // message that JUCE dropped once its loop had quit; deleting that view would wait for
    // ever, so it is left to the end of the process.
    ~QuorvelBrowserReaper() override
    {
        instance = nullptr;

       #if JUCE_LINUX || JUCE_BSD
        for (int round = 0; round < 25 && ! std::all_of (waiting.begin(), waiting.end(), [] (const auto& w) { return w.readerHasStopped(); }); ++round)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            juce::Thread::sleep (20);
        }
       #endif

        for (auto& w : waiting)
        {
            if (w.readerHasStopped())
                w.reap();
            else
                w.browser.release();  // deliberately kept: its helper ends with the process
        }
    }

private:
    struct Waiting
    {
        std::unique_ptr<juce::Component> browser;
        std::vector<QuorvelBrowserHelperGuard::Pipe> pipes;
        QuorvelBrowserPipes ends;

        void askReaderToStop() const
        {
           #if JUCE_LINUX || JUCE_BSD
            if (ends.stopRead >= 0 && ends.stopWrite >= 0)
            {
                const char stop = 0;
                [[maybe_unused]] const auto written = write (ends.stopWrite, &stop, 1);
            }
           #endif
        }

        // The reader takes the stop byte only at the top of its loop, never while it waits
        // for the message thread, and returns at once. Without the pipes (another JUCE),
        // the view is taken as stopped and deleted as JUCE deletes it.
        bool readerHasStopped() const
        {
           #if JUCE_LINUX || JUCE_BSD
            if (ends.stopRead < 0 || ends.stopWrite < 0)
                return true;

            int unread = 0;
            return ioctl (ends.stopRead, FIONREAD, &unread) == 0 && unread == 0;
           #else
            return true;
           #endif
        }

        void reap()
        {
            browser.reset();
            QuorvelBrowserHelperGuard::closeLeftOverPipes (pipes);
        }
    };

    void timerCallback() override
    {
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            if (it->readerHasStopped())
            {
                auto done = std::move (*it);
                it = waiting.erase (it);
                done.reap();
            }
            else
            {
                ++it;
            }
        }

        if (waiting.empty())
            stopTimer();
    }

    std::vector<Waiting> waiting;
    static inline QuorvelBrowserReaper* instance = nullptr;
};
} // namespace

//==============================================================================
QuorvelBrowserComponent::QuorvelBrowserComponent (const Options& options)
    : server (options.getBridgeSetup())
{
    const auto missing = findMissingQuorvelBrowserLibraries();

    if (! missing.isEmpty())
    {
        unavailableMessage = describeMissingQuorvelBrowserLibraries (missing);
        return;
    }

    {
        const QuorvelBrowserHelperGuard guard;
        browser = std::make_unique<Browser> (*this, options.getBrowserOptions());
        helperPipes = guard.getPipesOpenedSince();
    }

    addAndMakeVisible (*browser);
}

QuorvelBrowserComponent::~QuorvelBrowserComponent()
{
    if (browser != nullptr)
    {
        browser->detach();
        removeChildComponent (browser.get());
        QuorvelBrowserReaper::add (std::move (browser), std::move (helperPipes));
    }
}

bool QuorvelBrowserComponent::closedViewsAreWaiting()
{
    return QuorvelBrowserReaper::anyWaiting();
}

juce::String QuorvelBrowserComponent::getResourceProviderRoot() const
{
    return server.getRoot();
}

void QuorvelBrowserComponent::goToURL (const juce::String& url, const juce::StringArray* headers,
                                       const juce::MemoryBlock* postData)
{
    if (browser != nullptr)
        browser->goToURL (url, headers, postData);
}

bool QuorvelBrowserComponent::pageAboutToLoad (const juce::String&)
{
    return true;
}

const std::vector<std::pair<juce::String, QuorvelBrowserComponent::NativeFunction>>&
QuorvelBrowserComponent::getNativeFunctions() const noexcept
{
    return server.getNativeFunctions();
}

void QuorvelBrowserComponent::paint (juce::Graphics& g)
{
    if (browser != nullptr)
        return;

    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawFittedText (unavailableMessage, getLocalBounds().reduced (32), juce::Justification::centred, 12);
}

void QuorvelBrowserComponent::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}
