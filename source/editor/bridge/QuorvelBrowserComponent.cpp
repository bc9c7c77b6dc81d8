#include "QuorvelBrowserComponent.h"
#include "QuorvelRuntimeLibraries.h"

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
// JUCE's view, reporting its navigations to the component that owns it.
class QuorvelBrowserComponent::Browser : public juce::WebBrowserComponent
{
public:
    Browser (QuorvelBrowserComponent& ownerToUse, const juce::WebBrowserComponent::Options& options)
        : juce::WebBrowserComponent (options), owner (ownerToUse) {}

    bool pageAboutToLoad (const juce::String& newURL) override { return owner.pageAboutToLoad (newURL); }

private:
    QuorvelBrowserComponent& owner;
};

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
    // The view and its helper go first: their connections close, so the server stops at once.
    browser.reset();
    QuorvelBrowserHelperGuard::closeLeftOverPipes (helperPipes);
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
