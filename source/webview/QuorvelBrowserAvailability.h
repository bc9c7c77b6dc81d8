#pragma once

#include <juce_core/juce_core.h>

/** Where a view finds its helper program, and what the editor says in place of the page
    when the page cannot be shown.
*/

/** The browser helper program: beside the plug-in's library in its bundle, or beside the
    program. Linux only.
*/
juce::File getQuorvelWebViewHelperProgram();

/** Replaces that location; test programs use it to stand for a broken installation. */
void setQuorvelWebViewHelperProgram (const juce::File& program);

juce::String describeMissingQuorvelBrowserLibraries (const juce::StringArray& missing);
juce::String describeMissingQuorvelWebViewHelper (const juce::File& program);
juce::String describeStoppedQuorvelWebViewHelper();
juce::String describeUnstartedQuorvelBridge();
