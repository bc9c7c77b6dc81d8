/*
 * Finds the user's folders and opens web addresses, with a separate path for each platform where
 * JUCE's own call is not used. On Linux and BSD the browser is started through two forks, and the
 * parent waits only for the short-lived first child.
 */
#include "QuorvelPlatformFolders.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shlobj.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <sys/wait.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
namespace
{
juce::File getShellFolder (int csidl)
{
    // The call needs room for at least MAX_PATH (260) characters.
    WCHAR path[520] = {};

    // FALSE asks Windows not to create a folder that is missing.
    if (SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
        return juce::File (juce::String (path));

    return {};
}
} // namespace
#endif

juce::File getQuorvelUserMusicFolder()
{
   #if JUCE_WINDOWS
    return getShellFolder (CSIDL_MYMUSIC);
   #else
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
   #endif
}

juce::File getQuorvelUserAppDataFolder()
{
   #if JUCE_WINDOWS
    return getShellFolder (CSIDL_APPDATA);
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

bool launchQuorvelUrlInDefaultBrowser (const juce::String& address)
{
   #if JUCE_LINUX || JUCE_BSD
    // Everything the child needs is made before the fork.
    const std::string opener = "xdg-open";
    // The host has other threads, and after fork a child may only make async-signal-safe calls,
    // which rules out allocating strings there.
    const std::string argument = address.toStdString();
    char* const argv[] = { const_cast<char*> (opener.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // A grandchild runs the opener, so that nothing is left for us to reap.
        setsid();

        const auto grandchild = fork();

        if (grandchild == 0)
        {
            execvp (argv[0], argv);
            // _exit skips the exit handlers and stream flushing that belong to the host process
            // this child was copied from.
            _exit (127);
        }

        // The first child leaves at once, so the grandchild passes to the system for reaping; its
        // exit code tells the parent whether the second fork worked.
        _exit (grandchild > 0 ? 0 : 1);
    }

    int status = 0;

    // A signal can interrupt the wait, which must then be repeated or the child would stay
    // unreaped.
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
   #else
    return juce::URL (address).launchInDefaultBrowser();
   #endif
}
