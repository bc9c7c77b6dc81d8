#pragma once

#include <juce_core/juce_core.h>

/** The shared libraries the Linux browser view loads by their unversioned names; without
    them JUCE's view stays silently blank. Empty elsewhere.
*/
juce::StringArray getQuorvelBrowserLibraries();

/** Replaces the list above (tests use it to stand for a machine without the libraries). */
void setQuorvelBrowserLibraries (const juce::StringArray& names);

/** The libraries of the list that cannot be loaded. Called before the view is built. */
juce::StringArray findMissingQuorvelBrowserLibraries();

/** What the editor shows instead of a blank view when libraries are missing. */
juce::String describeMissingQuorvelBrowserLibraries (const juce::StringArray& missing);
