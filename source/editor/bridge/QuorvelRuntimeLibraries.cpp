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

#if JUCE_LINUX || JUCE_BSD
// JUCE's Linux view forks its helper from this process without exec, and the helper then runs
// WebKit. WebKit's allocator starts a scavenger thread as soon as the library is loaded, and
// a fork while that thread holds one of the allocator's locks leaves the helper waiting for
// it for ever (and the editor with it, for the helper's window). Suspending the scavenger
// waits until its thread has gone; the allocator is no less correct without it, it merely
// hands freed memory back to the system later.
void suspendWebKitScavenger (void* library)
{
    static bool suspended = false;

    if (suspended || library == nullptr)
        return;

    suspended = true;

    // WTF::fastDisableScavenger(), exported by WebKitGTK's JavaScriptCore.
    if (auto* suspend = reinterpret_cast<void (*)()> (dlsym (library, "_ZN3WTF20fastDisableScavengerEv")))
        suspend();
}
#endif

juce::StringArray findMissingQuorvelBrowserLibraries()
{
    juce::StringArray missing;

   #if JUCE_LINUX || JUCE_BSD
    for (const auto& name : browserLibraries())
    {
        // Left loaded on purpose: the view loads the same libraries next, and GTK does not
        // survive being unloaded.
        auto* library = dlopen (name.toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

        if (library == nullptr)
            missing.add (name);
        else if (name.startsWith ("libwebkit2gtk"))
            suspendWebKitScavenger (library);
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
