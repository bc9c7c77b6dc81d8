#include "QuorvelRuntimeLibraries.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
juce::StringArray& browserLibraries()
{
   #if JUCE_LINUX || JUCE_BSD
    static juce::StringArray names { "libgtk-3.so", "libwebkit2gtk-4.0.so" };
   #else
    static juce::StringArray names;
   #endif
    return names;
}
} // namespace

juce::StringArray getQuorvelBrowserLibraries() { return browserLibraries(); }
void setQuorvelBrowserLibraries (const juce::StringArray& names) { browserLibraries() = names; }

juce::StringArray findMissingQuorvelBrowserLibraries()
{
    juce::StringArray missing;

   #if JUCE_LINUX || JUCE_BSD
    for (const auto& name : browserLibraries())
    {
        // Left loaded on purpose: the view loads the same libraries next, and GTK does not
        // survive being unloaded.
        if (dlopen (name.toRawUTF8(), RTLD_LAZY | RTLD_LOCAL) == nullptr)
            missing.add (name);
    }
   #endif

    return missing;
}

juce::String describeMissingQuorvelBrowserLibraries (const juce::StringArray& missing)
{
    return "Quorvel MIDI cannot show its window: the system libraries "
           + missing.joinIntoString (" and ")
           + " were not found.\n\n"
             "They come with the GTK 3 and WebKitGTK development packages. On Debian or Ubuntu:\n\n"
             "sudo apt install libgtk-3-dev libwebkit2gtk-4.0-dev\n\n"
             "Then close and reopen this window.";
}
