#pragma once

#include "QuorvelBridgeServer.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** A browser view with a native-function bridge and a resource provider: our stand-in for
    JUCE 8's browser integration on JUCE 7 (README.md beside this file), on Windows and Linux,
    to be replaced by juce::WebBrowserComponent once the JUCE in use has that integration.

    JUCE 7's WebBrowserComponent shows pages but can neither serve a page from memory nor
    let the page call native code. This component adds both: the resources and the bridge
    are served by a loopback server of its own (QuorvelBridgeServer), under a root that holds
    a secret token, and the page's window.__JUCE__ object is provided by a script that the
    server puts into every HTML answer. The names follow JUCE 8's browser integration, so
    code written against that reads the same here.

    On Windows the page is shown by JUCE's WebView2 view. On Linux it is shown by a helper
    program of ours (QuorvelWebViewHelper, GTK 3 and WebKitGTK) started with exec, whose
    window is embedded here with XEmbed: a host's own toolkit (GTK 2 in Ardour) can never
    meet GTK 3 in one process, and file drags start in the process that holds the press.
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
       #if JUCE_WEB_BROWSER
        using Backend = juce::WebBrowserComponent::Options::Backend;
        using WinWebView2 = juce::WebBrowserComponent::Options::WinWebView2;
       #else
        // Where JUCE's own view is not built, the same settings for the helper's view.
        enum class Backend { defaultBackend, ie, webview2 };

        class WinWebView2
        {
        public:
            [[nodiscard]] WinWebView2 withUserDataFolder (const juce::File& folder) const { auto c = *this; c.userDataFolder = folder; return c; }
            [[nodiscard]] WinWebView2 withBackgroundColour (juce::Colour colour) const   { auto c = *this; c.backgroundColour = colour; return c; }
            juce::File getUserDataFolder() const { return userDataFolder; }
            juce::Colour getBackgroundColour() const { return backgroundColour; }

        private:
            juce::File userDataFolder;
            juce::Colour backgroundColour { juce::Colours::white };
        };
       #endif

        [[nodiscard]] Options withBackend (Backend backend) const;
        [[nodiscard]] Options withWinWebView2Options (const WinWebView2& options) const;
        [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const;
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;
        [[nodiscard]] Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                    std::optional<juce::String> allowedOrigin = std::nullopt) const;

       #if JUCE_WEB_BROWSER
        const juce::WebBrowserComponent::Options& getBrowserOptions() const noexcept { return browserOptions; }
       #endif
        juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
        const QuorvelBridgeServer::Setup& getBridgeSetup() const noexcept { return setup; }

    private:
       #if JUCE_WEB_BROWSER
        juce::WebBrowserComponent::Options browserOptions;
       #endif
        juce::Colour backgroundColour { juce::Colours::white };
        QuorvelBridgeServer::Setup setup;
    };

    explicit QuorvelBrowserComponent (const Options& options);
    ~QuorvelBrowserComponent() override;

    /** The address under which this view's resources are served, ending in "/"; empty when
        the server could not be started.
    */
    juce::String getResourceProviderRoot() const;

    void goToURL (const juce::String& url,
                  const juce::StringArray* headers = nullptr,
                  const juce::MemoryBlock* postData = nullptr);

    /** Called on the message thread before the view navigates; false cancels it. */
    virtual bool pageAboutToLoad (const juce::String& newURL);

    /** Called on the message thread when the page asks for a new window; none is opened. */
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    /** Starts the system's drag of one file, as a copy, from the press that the page's user
        is holding. onStarted gets true once the drag has really begun, false when none could
        start (no button held, the view gone); it is called once, on the message thread.
    */
    void startFileDrag (const juce::File& file, std::function<void (bool started)> onStarted);

    /** True while views that have closed still have a helper that has not ended. A program
        that ends its own message loop lets it turn until this is false. Message thread only.
    */
    static bool closedViewsAreWaiting();

    /** The native functions, in registration order (what the page's calls reach). */
    const std::vector<std::pair<juce::String, NativeFunction>>& getNativeFunctions() const noexcept;

    /** True when the page cannot be shown (its system libraries or its helper missing, the
        bridge not started); the component then shows getUnavailableMessage in its place.
    */
    bool isBrowserUnavailable() const noexcept { return unavailableMessage.isNotEmpty(); }
    juce::String getUnavailableMessage() const { return unavailableMessage; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    class Browser;

private:
    void showUnavailable (const juce::String& message);

    QuorvelBridgeServer server;
    juce::Colour backgroundColour;
    juce::String unavailableMessage;
    std::unique_ptr<Browser> browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelBrowserComponent)
};
