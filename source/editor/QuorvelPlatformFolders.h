#pragma once

#include <juce_core/juce_core.h>

/** The current user's music folder, or an empty File when the system gives none. */
juce::File getQuorvelUserMusicFolder();

/** The current user's roaming application-data folder, or an empty File. */
juce::File getQuorvelUserAppDataFolder();

/** Hands an address to the system's default browser; true when that was started.

    Off Windows JUCE puts the address inside a shell command line, where "$(...)" or a
    quote in it would run as a command; here the opener gets it as one argument instead.
*/
bool launchQuorvelUrlInDefaultBrowser (const juce::String& address);
