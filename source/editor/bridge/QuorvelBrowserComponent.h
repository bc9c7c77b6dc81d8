#pragma once

#include "QuorvelBridgeServer.h"
#include "QuorvelBrowserHelperGuard.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** A browser view with a native-function bridge and a resource provider.

    JUCE 7's WebBrowserComponent shows pages but can neither serve a page from memory nor
    let the page call native code. This component adds both on top of it: the resources and
    the bridge are served by a loopback server of its own (QuorvelBridgeServer), under a
    root that holds a secret token, and the page's window.__JUCE__ object is provided by a
    script that the server puts into every HTML answer. The names follow JUCE 8's browser
    integration, so code written against that reads the same here.
*/
class QuorvelBrowserComponent : public juce::Component
{
public:
    using NativeFunctionCompletion = QuorvelBridgeServer::Completion;
    using NativeFunction = QuorvelBridgeServer::NativeFunction;
    using Resource = QuorvelBridgeServer::Resource;
    using ResourceProvider = QuorvelBridgeServer::ResourceProvider;

    class Options
    {
    public:
        using Backend = juce::WebBrowserComponent::Options::Backend;
        using WinWebView2 = juce::WebBrowserComponent::Options::WinWebView2;

        [[nodiscard]] Options withBackend (Backend backend) const;
        [[nodiscard]] Options withWinWebView2Options (const WinWebView2& options) const;
        [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const;
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;
        [[nodiscard]] Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                    std::optional<juce::String> allowedOrigin = std::nullopt) const;

        const juce::WebBrowserComponent::Options& getBrowserOptions() const noexcept { return browserOptions; }
        bool isNativeIntegrationEnabled() const noexcept { return setup.nativeIntegration; }
        const QuorvelBridgeServer::Setup& getBridgeSetup() const noexcept { return setup; }

    private:
        juce::WebBrowserComponent::Options browserOptions;
        QuorvelBridgeServer::Setup setup;
    };

    explicit QuorvelBrowserComponent (const Options& options);
    ~QuorvelBrowserComponent() override;

    /** The address under which this view's resources are served, ending in "/". */
    juce::String getResourceProviderRoot() const;

    void goToURL (const juce::String& url,
                  const juce::StringArray* headers = nullptr,
                  const juce::MemoryBlock* postData = nullptr);

    /** Called on the message thread before the view navigates; false cancels it. */
    virtual bool pageAboutToLoad (const juce::String& newURL);

    /** True while closed views still wait to be deleted from the message loop. A program
        that ends its own message loop lets it turn until this is false, so that each view
        goes while its helper can still be answered. Message thread only.
    */
    static bool closedViewsAreWaiting();

    /** The native functions, in registration order (what the page's calls reach). */
    const std::vector<std::pair<juce::String, NativeFunction>>& getNativeFunctions() const noexcept;

    /** True when the view could not be built (for instance without its system libraries);
        the component then shows getUnavailableMessage in its place.
    */
    bool isBrowserUnavailable() const noexcept { return browser == nullptr; }
    juce::String getUnavailableMessage() const { return unavailableMessage; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Browser;

    QuorvelBridgeServer server;
    juce::String unavailableMessage;
    std::unique_ptr<Browser> browser;
    std::vector<QuorvelBrowserHelperGuard::Pipe> helperPipes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelBrowserComponent)
};
