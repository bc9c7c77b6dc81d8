#include "QuorvelBrowserComponent.h"
#include "QuorvelRuntimeLibraries.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <sys/ioctl.h>
 #include <sys/syscall.h>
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
// JUCE 7's Linux view hands each message of its helper to the message thread and waits for
// it there; deleting the view while such a message waits in the queue deadlocks the message
// thread. So a closed view is deleted a little later, from the message loop, once its helper
// has been silent for two rounds: any message it sent before has run by then. Views still
// waiting when JUCE shuts down are deleted then.
class QuorvelBrowserReaper : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void add (std::unique_ptr<juce::Component> browser, std::vector<QuorvelBrowserHelperGuard::Pipe> pipes, int helperOutput)
    {
        if (instance == nullptr)
            instance = new QuorvelBrowserReaper();

        instance->waiting.push_back ({ std::move (browser), std::move (pipes), helperOutput, 0 });
        instance->startTimer (20);
    }

    // Runs at JUCE's shutdown, when no message loop turns any more: the queue is served here
    // by hand until every waiting helper has been silent for two rounds. A reader thread can
    // still be left waiting for a helper message that JUCE dropped once its loop had quit;
    // deleting that view would wait for ever, so it is left to the end of the process.
    static bool anyWaiting() { return instance != nullptr && ! instance->waiting.empty(); }

    ~QuorvelBrowserReaper() override
    {
        instance = nullptr;

       #if JUCE_LINUX || JUCE_BSD
        for (int round = 0, quiet = 0; ! waiting.empty() && quiet < 2 && round < 10; ++round)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}

            const auto allQuiet = std::all_of (waiting.begin(), waiting.end(), [] (const auto& w) { return w.helperIsQuiet(); });
            quiet = allQuiet ? quiet + 1 : 0;
            juce::Thread::sleep (20);
        }
       #endif

        const auto stuck = Waiting::aViewWaitsForTheMessageThread();

        for (auto& w : waiting)
        {
            if (stuck)
                w.browser.release();  // deliberately kept: its helper ends with the process
            else
                w.reap();
        }
    }

private:
    struct Waiting
    {
        std::unique_ptr<juce::Component> browser;
        std::vector<QuorvelBrowserHelperGuard::Pipe> pipes;
        int helperOutput;
        int quietRounds;

        void reap()
        {
            browser.reset();
            QuorvelBrowserHelperGuard::closeLeftOverPipes (pipes);
        }

        bool helperIsQuiet() const
        {
           #if JUCE_LINUX || JUCE_BSD
            int unread = 0;
            const auto nothingUnread = helperOutput < 0 || ioctl (helperOutput, FIONREAD, &unread) != 0 || unread == 0;
            return nothingUnread && ! aViewWaitsForTheMessageThread();
           #else
            return true;
           #endif
        }

        // The view's reader thread takes each helper message off the pipe at once and then
        // waits (on a futex) until the message thread has handled it; in between messages it
        // sits in poll. So an empty pipe alone does not mean that no message is on its way.
        static bool aViewWaitsForTheMessageThread()
        {
           #if JUCE_LINUX
            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            {
                if (task.getChildFile ("comm").loadFileAsString().trim() != "Webview")
                    continue;

                const auto call = task.getChildFile ("syscall").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).trim();

                if (call == juce::String (SYS_futex))
                    return true;
            }
           #endif
            return false;
        }
    };

    void timerCallback() override
    {
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            it->quietRounds = it->helperIsQuiet() ? it->quietRounds + 1 : 0;

            if (it->quietRounds >= 2)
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

// The end of the pipe on which the helper talks to us: the only pipe that the view opened
// for reading and whose other end is not ours as well.
int findHelperOutput (const std::vector<QuorvelBrowserHelperGuard::Pipe>& pipes)
{
   #if JUCE_LINUX || JUCE_BSD
    for (const auto& p : pipes)
    {
        const auto sameInode = std::count_if (pipes.begin(), pipes.end(), [&] (const auto& o) { return o.inode == p.inode; });

        if (sameInode == 1 && (fcntl (p.fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
            return p.fd;
    }
   #endif

    return -1;
}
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
        const auto helperOutput = findHelperOutput (helperPipes);
        QuorvelBrowserReaper::add (std::move (browser), std::move (helperPipes), helperOutput);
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
