// The host of the AI end-to-end test: one real processor and its real editor in a window,
// linked with a gateway entry that reaches a loopback fake provider. It prints the view's
// root ("ROOT <url>") and answers commands on stdin:
//   state -> "STATE <the UI-state text as a JSON string>"
//   chunk -> "CHUNK <the plug-in state chunk in base64>"
//   close -> closes the editor ("CLOSED"), as a host does when its window is shut
//   lock / unlock -> locks or unlocks the private keyring ("LOCKED true", "UNLOCKED true")
// It ends when stdin closes. With "--bridge-trace FILE" it notes the pages' calls there.
#include "BridgeCallTrace.h"
#include "KeyringLock.h"
#include "QuorvelEditor.h"
#include "QuorvelProcessor.h"
#include "TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    traceBridgeCallsFromCommandLine (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuorvelProcessor> processor (dynamic_cast<QuorvelProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    juce::DocumentWindow window ("Quorvel AI test host", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    std::cout << "ROOT " << dynamic_cast<QuorvelWebView*> (editor->getChildComponent (0))->getResourceProviderRoot() << std::endl;

    const auto closeEditor = [&]
    {
        if (editor == nullptr)
            return;

        window.clearContentComponent();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    };

    runStdinCommands ([&] (const std::string& line)
    {
        if (line == "state")
        {
            std::cout << "STATE " << juce::JSON::toString (processor->getUiStateText(), true) << std::endl;
        }
        else if (line == "chunk")
        {
            juce::MemoryBlock chunk;
            processor->getStateInformation (chunk);
            std::cout << "CHUNK " << juce::Base64::toBase64 (chunk.getData(), chunk.getSize()) << std::endl;
        }
        else if (line == "close")
        {
            closeEditor();
            std::cout << "CLOSED" << std::endl;
        }
        else if (line == "lock")
        {
            std::cout << "LOCKED " << (lockDefaultCollection() ? "true" : "false") << std::endl;
        }
        else if (line == "unlock")
        {
            std::cout << "UNLOCKED " << (unlockDefaultCollection() ? "true" : "false") << std::endl;
        }
    });

    closeEditor();
    return 0;
}
