#include "QuorvelBrowserComponent.h"
#include "QuorvelRuntimeLibraries.h"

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

    ~QuorvelBrowserReaper() override
    {
        instance = nullptr;

        for (auto& w : waiting)
            w.reap();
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
            return helperOutput < 0 || ioctl (helperOutput, FIONREAD, &unread) != 0 || unread == 0;
           #else
            return true;
           #endif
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
