/*
 * Shows a web page inside a JUCE component and ties it to the server that holds its resources and
 * native functions. Options are gathered by copying, partly for JUCE's own view and partly for
 * that server. The constructor builds the server first and adds an inner Browser only if it runs:
 * a helper process's embedded window on Linux and BSD, JUCE's view elsewhere. Calls go down
 * through the Browser, while requests to navigate or open windows come back up to the owner. A
 * failure leaves a message that is painted in place of the page.
 */
#include "QuorvelBrowserComponent.h"
#include "QuorvelBrowserAvailability.h"

#include <map>

#if JUCE_LINUX || JUCE_BSD
 #include "QuorvelHelperProcess.h"
 #include "QuorvelHelperReaper.h"
 #include "QuorvelXErrorTrap.h"
#endif

using Options = QuorvelBrowserComponent::Options;

Options Options::withBackend ([[maybe_unused]] Backend backend) const
{
    auto copy = *this;
   #if JUCE_WEB_BROWSER
    copy.browserOptions = browserOptions.withBackend (backend);
   #endif
    return copy;
}

Options Options::withWinWebView2Options (const WinWebView2& options) const
{
    auto copy = *this;
   #if JUCE_WEB_BROWSER
    copy.browserOptions = browserOptions.withWinWebView2Options (options);
   #endif
    // Kept apart from JUCE's options because the component paints with it, and the Linux helper is
    // started with it, even where JUCE's view is not built.
    copy.backgroundColour = options.getBackgroundColour();
    return copy;
}

Options Options::withKeepPageLoadedWhenBrowserIsHidden() const
{
    auto copy = *this;
   #if JUCE_WEB_BROWSER
    copy.browserOptions = browserOptions.withKeepPageLoadedWhenBrowserIsHidden();
   #endif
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
    // Functions are appended, so registration order is kept and a name given twice is stored
    // twice.
    copy.setup.nativeFunctions.emplace_back (name.toString(), std::move (function));
    return copy;
}

Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> allowedOrigin) const
{
    auto copy = *this;
    copy.setup.resourceProvider = std::move (provider);
    // A later call replaces both settings: leaving out the origin resets an earlier one to none.
    copy.setup.allowedOrigin = std::move (allowedOrigin);
    return copy;
}

#if JUCE_LINUX || JUCE_BSD
//==============================================================================
// The page in the helper program's window, embedded here. The helper asks before every
// navigation and reports what becomes of drags; its window is handed to JUCE's XEmbed
// host once it is up, which is never waited for.
class QuorvelBrowserComponent::Browser : public juce::Component
{
public:
    Browser (QuorvelBrowserComponent& ownerToUse, juce::Colour background)
        : owner (ownerToUse), backgroundColour (background)
    {
        const auto program = getQuorvelWebViewHelperProgram();

        if (! program.existsAsFile())
        {
            // The owner's browser pointer is still null while this constructor runs, so only the
            // message is stored now; the owner hides this component once it is built.
            owner.showUnavailable (describeMissingQuorvelWebViewHelper (program));
            return;
        }

        helper = std::make_unique<QuorvelHelperProcess> (program, background, QuorvelHelperProcess::Callbacks {
            [this] (const QuorvelHelperProcess::Message& message) { handle (message); },
            [this] (const juce::String& loaderError) { helperEnded (loaderError); } });

        // A helper that could not be spawned never reports its end, so the callback above does not
        // cover this case.
        if (! helper->isRunning())
            owner.showUnavailable (describeStoppedQuorvelWebViewHelper());
    }

    ~Browser() override
    {
        // The helper's window leaves JUCE's while it surely still exists; then the helper goes.
        embedded.reset();
        helper.reset();
        // Deleting the helper drops its callbacks first, so helperEnded does not run here and
        // waiting drags must be answered by hand.
        failPendingDrags();
    }

    void goToURL (const juce::String& url)
    {
        if (helper != nullptr)
            helper->send ({ "load", url.toStdString() });
    }

    void startFileDrag (const juce::File& file, std::function<void (bool)> onStarted)
    {
        if (helper == nullptr || ! helper->isRunning() || embedded == nullptr)
            return onStarted (false);

        // The id pairs a request with its answer: the first drag sends "drag", "1" and the path,
        // and a reply of "dragStarted", "1", "1" becomes finishDrag (1, true), which calls this
        // callback.
        const auto id = nextDrag++;
        drags[id] = std::move (onStarted);
        helper->send ({ "drag", std::to_string (id), file.getFullPathName().toStdString() });
    }

    void setShown (bool shown)
    {
        if (helper != nullptr)
            helper->send ({ "visible", shown ? "1" : "0" });
    }

    void paint (juce::Graphics& g) override { g.fillAll (backgroundColour); }

    void resized() override
    {
        if (embedded != nullptr)
            embedded->setBounds (getLocalBounds());
    }

private:
    // The id of a "navigate" goes back unchanged in the "decide" answer, with "1" to allow the
    // page and "0" to cancel it. Unknown verbs are ignored.
    void handle (const QuorvelHelperProcess::Message& message)
    {
        const auto& verb = message[0];
        // A missing word reads as empty: "ready" without its number becomes window 0, which embed
        // ignores.
        const auto raw = [&] (size_t i) { return i < message.size() ? message[i] : std::string(); };
        const auto word = [&] (size_t i) { return juce::String::fromUTF8 (raw (i).c_str()); };

        if (verb == "ready")
            embed ((unsigned long) word (1).getLargeIntValue());
        else if (verb == "navigate")
            helper->send ({ "decide", raw (1), owner.pageAboutToLoad (word (2)) ? "1" : "0" });
        else if (verb == "newWindow")
            owner.newWindowAttemptingToLoad (word (1));
        else if (verb == "dragStarted")
            finishDrag (word (1).getLargeIntValue(), word (2) == "1");
        else if (verb == "failed")
            owner.showUnavailable (describeStoppedQuorvelWebViewHelper());
    }

    void embed (unsigned long window)
    {
        if (window == 0 || embedded != nullptr)
            return;

        // Watched before the XEmbed host touches it, so that X errors naming the helper's
        // resources are already swallowed when embedding starts.
        QuorvelXErrorTrap::watchHelperWindow (window);
        embedded = std::make_unique<juce::XEmbedComponent> (window, true, false);
        addAndMakeVisible (*embedded);
        // The owner may have laid this out while there was no window to size, so the bounds are
        // applied now.
        resized();
    }

    // The helper object stays, as this runs inside its callback; it ignores whatever is sent after
    // its end. Loader text with "error while loading shared libraries: libfoo.so.1: cannot open"
    // names "libfoo.so.1"; text without that phrase gives the general message.
    void helperEnded (const juce::String& loaderError)
    {
        embedded.reset();
        failPendingDrags();

        const auto missing = QuorvelHelperProcess::findMissingLibrary (loaderError);
        owner.showUnavailable (missing.isNotEmpty() ? describeMissingQuorvelBrowserLibraries ({ missing })
                                                    : describeStoppedQuorvelWebViewHelper());
    }

    void finishDrag (juce::int64 id, bool started)
    {
        const auto found = drags.find (id);

        if (found == drags.end())
            return;

        // Taken out of the map before the call, so each callback is answered once and may itself
        // start a new drag.
        auto onStarted = std::move (found->second);
        drags.erase (found);
        onStarted (started);
    }

    void failPendingDrags()
    {
        // The callbacks run from a local map, so one that asks for another drag cannot disturb the
        // loop.
        auto pending = std::move (drags);
        drags.clear();

        for (auto& d : pending)
            d.second (false);
    }

    QuorvelBrowserComponent& owner;
    juce::Colour backgroundColour;
    std::unique_ptr<QuorvelHelperProcess> helper;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    std::map<juce::int64, std::function<void (bool)>> drags;
    juce::int64 nextDrag = 1;
};

#else
//==============================================================================
// JUCE's own view (WebView2 on Windows), reporting its navigations to the component that
// owns it.
class QuorvelBrowserComponent::Browser : public juce::WebBrowserComponent
{
public:
    Browser (QuorvelBrowserComponent& ownerToUse, const juce::WebBrowserComponent::Options& options)
        : juce::WebBrowserComponent (options), owner (ownerToUse) {}

    bool pageAboutToLoad (const juce::String& newURL) override { return owner.pageAboutToLoad (newURL); }
    void newWindowAttemptingToLoad (const juce::String& newURL) override { owner.newWindowAttemptingToLoad (newURL); }

    void goToURL (const juce::String& url) { juce::WebBrowserComponent::goToURL (url); }

    // JUCE performs the drag on its own thread; the answer says only that it has started.
    void startFileDrag (const juce::File& file, std::function<void (bool)> onStarted)
    {
        onStarted (juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false));
    }

    void setShown (bool) {}

private:
    QuorvelBrowserComponent& owner;
};
#endif

//==============================================================================
QuorvelBrowserComponent::QuorvelBrowserComponent (const Options& options)
    : server (options.getBridgeSetup()),
      backgroundColour (options.getBackgroundColour())
{
    setOpaque (true);

    // Without its server the page has no address to be loaded from: nothing is shown.
    if (! server.isRunning())
    {
        showUnavailable (describeUnstartedQuorvelBridge());
        return;
    }

   #if JUCE_LINUX || JUCE_BSD
    browser = std::make_unique<Browser> (*this, backgroundColour);
   #else
    browser = std::make_unique<Browser> (*this, options.getBrowserOptions());
   #endif

    addChildComponent (*browser);
    // The Browser may have reported a failure from its own constructor, before showUnavailable had
    // a pointer to hide it by.
    browser->setVisible (! isBrowserUnavailable());
}

// Defaulted here, where Browser is complete, as its unique_ptr needs. The browser is declared last
// and so destroyed first, while the server and the message still exist.
QuorvelBrowserComponent::~QuorvelBrowserComponent() = default;

bool QuorvelBrowserComponent::closedViewsAreWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
    return QuorvelHelperReaper::anyPending();
   #else
    return false;
   #endif
}

juce::String QuorvelBrowserComponent::getResourceProviderRoot() const
{
    return server.getRoot();
}

// Headers and post data are ignored. A request made while the page is unavailable is dropped, not
// queued.
void QuorvelBrowserComponent::goToURL (const juce::String& url, const juce::StringArray*, const juce::MemoryBlock*)
{
    if (browser != nullptr && ! isBrowserUnavailable())
        browser->goToURL (url);
}

bool QuorvelBrowserComponent::pageAboutToLoad (const juce::String&)
{
    return true;
}

void QuorvelBrowserComponent::newWindowAttemptingToLoad (const juce::String&) {}

void QuorvelBrowserComponent::startFileDrag (const juce::File& file, std::function<void (bool)> onStarted)
{
    if (browser == nullptr || isBrowserUnavailable())
        return onStarted (false);

    browser->startFileDrag (file, std::move (onStarted));
}

const std::vector<std::pair<juce::String, QuorvelBrowserComponent::NativeFunction>>&
QuorvelBrowserComponent::getNativeFunctions() const noexcept
{
    return server.getNativeFunctions();
}

void QuorvelBrowserComponent::showUnavailable (const juce::String& message)
{
    // Nothing clears this text again, so after a failure goToURL and startFileDrag refuse for the
    // rest of the component's life.
    unavailableMessage = message;

    if (browser != nullptr)
        browser->setVisible (false);

    repaint();
}

void QuorvelBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (unavailableMessage.isEmpty())
        return;

    g.setColour (backgroundColour.contrasting());
    g.setFont (16.0f);
    g.drawFittedText (unavailableMessage, getLocalBounds().reduced (32), juce::Justification::centred, 12);
}

void QuorvelBrowserComponent::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

void QuorvelBrowserComponent::visibilityChanged()
{
    // On Linux this reaches the helper as "visible" with "1" or "0".
    if (browser != nullptr)
        browser->setShown (isVisible());
}
