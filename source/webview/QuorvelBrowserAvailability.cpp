/*
 * Keeps one process-wide choice of helper program, with a default on Linux and BSD when none is
 * set, and builds the plain-text messages that stand in for the page.
 */
#include "QuorvelBrowserAvailability.h"

#if JUCE_LINUX || JUCE_BSD
 #include "QuorvelHelperProcess.h"
#endif

namespace
{
juce::File& chosenProgram()
{
    // Built on the first call, so it exists whichever of the getter and the setter runs first.
    static juce::File program;
    return program;
}
} // namespace

juce::File getQuorvelWebViewHelperProgram()
{
   #if JUCE_LINUX || JUCE_BSD
    // An empty File means no choice, so setting one brings the default back; on other platforms
    // the empty File itself is returned.
    if (chosenProgram() == juce::File())
        return QuorvelHelperProcess::getDefaultProgram();
   #endif

    return chosenProgram();
}

void setQuorvelWebViewHelperProgram (const juce::File& program)
{
    chosenProgram() = program;
}

juce::String describeMissingQuorvelBrowserLibraries (const juce::StringArray& missing)
{
    // Two names read "a and b", three read "a and b and c".
    return "Quorvel MIDI cannot show its window: the system libraries "
           + missing.joinIntoString (" and ")
           + " were not found.\n\n"
             "They come with GTK 3 and WebKitGTK. On Debian or Ubuntu:\n\n"
             "sudo apt install libgtk-3-0 libwebkit2gtk-4.0-37\n\n"
             "Then close and reopen this window.";
}

juce::String describeMissingQuorvelWebViewHelper (const juce::File& program)
{
    // The path is split in two: /opt/x/helper gives "helper is missing from /opt/x".
    return "Quorvel MIDI cannot show its window: its helper program " + program.getFileName()
           + " is missing from " + program.getParentDirectory().getFullPathName()
           + ".\n\nInstall Quorvel MIDI again, then close and reopen this window.";
}

juce::String describeStoppedQuorvelWebViewHelper()
{
    return "Quorvel MIDI's window stopped showing its page.\n\nClose and reopen this window.";
}

juce::String describeUnstartedQuorvelBridge()
{
    return "Quorvel MIDI cannot show its window: the local connection to its page could not be opened.\n\n"
           "Close and reopen this window.";
}
