/*
 * Sets up the plug-in window around one browser view and connects the page's calls to native code.
 * The constructor builds the view's options, with one lambda per native function, then loads the
 * page from the view's resource root. From then on the work starts in the page: a call arrives by
 * name, its lambda passes the arguments to a free function or to a method here, and the completion
 * carries the answer back. The alive flag is shared with AI requests, which can outlast the
 * window, so the destructor clears it first.
 */
#include "QuorvelEditor.h"
#include "AiNatives.h"
#include "DocumentResourceProvider.h"
#include "QuorvelPlatformFolders.h"
#include "QuorvelStateNatives.h"

QuorvelEditor::QuorvelEditor (QuorvelProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (makeWebOptions()),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    addAndMakeVisible (webView);
    // The root belongs to the view's own server or scheme, so it is asked of the view rather than
    // written here.
    webView.goToURL (webView.getResourceProviderRoot());

    setResizable (true, true);
    setResizeLimits (640, 440, 1800, 1400);
    setSize (820, 560);
}

QuorvelEditor::~QuorvelEditor()
{
    // Late AI answers check this flag; it must read false before anything is torn down.
    aliveFlag->store (false);
    // Running AI requests hold their own reference to the flag, so it stays readable after the
    // editor lets go of it.
    aliveFlag.reset();
    fileChooser.reset();
}

void QuorvelEditor::paint (juce::Graphics& g)
{
    // The browser view is given the same colour, so the window does not change shade before the
    // page has painted.
    g.fillAll (juce::Colour (backgroundColour));
}

void QuorvelEditor::resized()
{
    webView.setBounds (0, 0, getWidth(), getHeight());
}

// Runs while webView is being initialised. processorRef and dragFileCache are declared earlier and
// already exist; aliveFlag is declared later and does not, so the lambdas capture this and read
// the flag only when the page calls.
QuorvelBrowserComponent::Options QuorvelEditor::makeWebOptions()
{
    const auto dataFolder = getQuorvelUserAppDataFolder().getChildFile ("Quorvel").getChildFile ("WebView2");

    return QuorvelBrowserComponent::Options()
        .withBackend (QuorvelBrowserComponent::Options::Backend::webview2)
        .withWinWebView2Options (QuorvelBrowserComponent::Options::WinWebView2()
                                     .withUserDataFolder (dataFolder)
                                     .withBackgroundColour (juce::Colour (backgroundColour)))
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider (documentResourceProvider, std::nullopt)
        .withNativeFunction ("getUiState", [this] (const juce::Array<juce::var>& args, auto completion)
                             { getUiStateNative (processorRef, args, std::move (completion)); })
        .withNativeFunction ("setUiState", [this] (const juce::Array<juce::var>& args, auto completion)
                             { setUiStateNative (processorRef, args, std::move (completion)); })
        .withNativeFunction ("getHostInfo", [this] (const juce::Array<juce::var>& args, auto completion)
                             { getHostInfoNative (processorRef, args, std::move (completion)); })
        .withNativeFunction ("startDrag", [this] (const juce::Array<juce::var>& args, auto completion)
                             { startMidiFileDrag (decodeBase64Midi (args[0]), args[1].toString(), std::move (completion)); })
        .withNativeFunction ("saveMidi", [this] (const juce::Array<juce::var>& args, auto completion)
                             {
                                 // The answer true follows at once: it does not wait for the
                                 // dialog or tell whether a file was written.
                                 saveMidiWithDialog (decodeBase64Midi (args[0]), args[1].toString());
                                 completion (true);
                             })
        .withNativeFunction ("openUrl", [] (const juce::Array<juce::var>& args, auto completion)
                             { openUrlNative (args, std::move (completion)); })
        .withNativeFunction ("setApiKey", [] (const juce::Array<juce::var>& args, auto completion)
                             { setApiKeyNative (args, std::move (completion)); })
        .withNativeFunction ("hasApiKey", [] (const juce::Array<juce::var>& args, auto completion)
                             { hasApiKeyNative (args, std::move (completion)); })
        .withNativeFunction ("aiRequest", [this] (const juce::Array<juce::var>& args, auto completion)
                             { aiRequestNative (args, std::move (completion), aliveFlag); });
}

void QuorvelEditor::startMidiFileDrag (juce::MemoryBlock bytes, const juce::String& name,
                                       std::function<void (bool)> onStarted)
{
    const auto file = dragFileCache.writeDragFile (bytes, name);

    // An empty File means nothing could be written; the second test catches a file that has gone
    // since.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return onStarted (false);

    // The view starts the drag from the press its page is holding, as a copy; the answer
    // says whether a drag has begun, not where the file was dropped.
    webView.startFileDrag (file, std::move (onStarted));
}

void QuorvelEditor::saveMidiWithDialog (juce::MemoryBlock bytes, const juce::String& name)
{
    // No bytes means nothing to write: the user's chosen file must not be emptied or deleted.
    if (bytes.isEmpty())
        return;

    const auto folder = getMidiFolder();
    folder.createDirectory();

    // launchAsync returns while the dialog is still open, so the chooser must live in a member. A
    // later save replaces it.
    fileChooser = std::make_unique<juce::FileChooser> ("Save MIDI file", folder.getChildFile (makeMidiFileName (name)), "*.mid");
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [bytes = std::move (bytes)] (const juce::FileChooser& chooser)
                              { writeChosenMidiFile (chooser, bytes); });
}
