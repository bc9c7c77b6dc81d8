// A small plug-in host for the end-to-end tests: one real processor, its real editor in a
// window, and an audio thread that plays a host transport at 128 BPM. It prints the view's
// root ("ROOT <url>") and answers commands on stdin:
//   state  -> "STATE <the processor's UI-state text as a JSON string>"
//   restore <the UI-state text as a JSON string> -> "RESTORED", after handing the processor a
//             state chunk holding that text, as a host restores a project
//   midi   -> "MIDI <events since the last query>", each "on:<channel>:<note>" or "off:<channel>:<note>"
//   close / open -> closes or reopens the editor ("ROOT <url>" again on opening)
// It ends when stdin closes. Options, as some hosts are:
//   --bpm <tempo>      the transport's tempo instead of 128
//   --locale <name>    the whole process in that locale (C and C++), set before anything runs
// and for the tests' own view: "--bridge-trace FILE" notes the pages' calls there.
#include "BridgeCallTrace.h"
#include "QuorvelEditor.h"
#include "QuorvelProcessor.h"
#include "TestMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <clocale>
#include <iostream>
#include <locale>
#include <mutex>

namespace
{
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        info.setTimeInSamples ((juce::int64) (ppq / bpm * 60.0 * 48000.0));
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    double ppq = 0.0;
    double bpm = 128.0;
};

struct AudioThread : juce::Thread
{
    AudioThread (QuorvelProcessor& p, double bpm) : juce::Thread ("test host audio"), processor (p) { playHead.bpm = bpm; }

    void run() override
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (! threadShouldExit())
        {
            midi.clear();
            processor.processBlock (buffer, midi);

            {
                std::lock_guard<std::mutex> lock (eventsLock);

                for (const auto m : midi)
                {
                    const auto msg = m.getMessage();

                    if (msg.isNoteOn())
                        events.add ("on:" + juce::String (msg.getChannel()) + ":" + juce::String (msg.getNoteNumber()));
                    else if (msg.isNoteOff())
                        events.add ("off:" + juce::String (msg.getChannel()) + ":" + juce::String (msg.getNoteNumber()));
                }
            }

            playHead.ppq += 512.0 / 48000.0 * playHead.bpm / 60.0;
            wait (10);
        }
    }

    juce::String takeEvents()
    {
        std::lock_guard<std::mutex> lock (eventsLock);
        const auto text = events.joinIntoString (" ");
        events.clear();
        return text;
    }

    QuorvelProcessor& processor;
    PlayingHost playHead;
    std::mutex eventsLock;
    juce::StringArray events;
};

struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow ("Quorvel test host", juce::Colours::black, 0) { setUsingNativeTitleBar (true); }
};

// The value after an option, or the empty text.
juce::String optionValue (int argc, char* argv[], const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == name)
            return argv[i + 1];

    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    traceBridgeCallsFromCommandLine (argc, argv);

    // As a GTK or Qt host does with the user's locale: decimal commas in C's and C++'s
    // number formatting, for everything that runs from here on.
    if (const auto locale = optionValue (argc, argv, "--locale"); locale.isNotEmpty())
    {
        if (std::setlocale (LC_ALL, locale.toRawUTF8()) == nullptr)
        {
            std::cerr << "no such locale: " << locale << std::endl;
            return 2;
        }

        std::locale::global (std::locale (locale.toRawUTF8()));
    }

    const auto bpmText = optionValue (argc, argv, "--bpm");
    const auto bpm = bpmText.isNotEmpty() ? bpmText.getDoubleValue() : 128.0;

    juce::ScopedJuceInitialiser_GUI juce;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuorvelProcessor> processor (dynamic_cast<QuorvelProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    AudioThread audio (*processor, bpm);
    audio.startThread();

    HostWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    const auto openEditor = [&]
    {
        editor.reset (processor->createEditorIfNeeded());
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        std::cout << "ROOT " << dynamic_cast<QuorvelWebView*> (editor->getChildComponent (0))->getResourceProviderRoot() << std::endl;
    };

    const auto closeEditor = [&]
    {
        window.clearContentComponent();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        std::cout << "CLOSED" << std::endl;
    };

    openEditor();

    runStdinCommands ([&] (const std::string& line)
    {
        if (line == "state")
            std::cout << "STATE " << juce::JSON::toString (processor->getUiStateText(), true) << std::endl;
        else if (line.rfind ("restore ", 0) == 0)
        {
            juce::XmlElement element ("Quorvel");
            element.setAttribute ("version", "1.0.0");
            element.setAttribute ("ui", juce::JSON::fromString (juce::String (line.substr (8))).toString());
            juce::MemoryBlock chunk;
            juce::AudioProcessor::copyXmlToBinary (element, chunk);
            processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
            std::cout << "RESTORED" << std::endl;
        }
        else if (line == "midi")
            std::cout << "MIDI " << audio.takeEvents() << std::endl;
        else if (line == "close")
            closeEditor();
        else if (line == "open")
            openEditor();
    });

    if (editor != nullptr)
        closeEditor();

    audio.stopThread (2000);
    return 0;
}
