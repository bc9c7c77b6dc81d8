#pragma once

#include <string>
#include <vector>

/** The messages between a Linux browser view and its helper program.

    One message is one line: its words are separated by tabs, and a tab, a line break or a
    backslash inside a word is written as "\t", "\n" or "\\". Both sides use only this file,
    so it knows nothing of JUCE or GTK.

    View to helper: "load URL", "decide ID 1|0", "drag ID PATH", "visible 1|0", "quit".
    Helper to view: "ready WINDOW", "navigate ID URL", "newWindow URL", "dragStarted ID 1|0",
    "failed REASON".
*/
namespace QuorvelHelperProtocol
{
/** Fixed descriptors of the helper: it reads the view's messages from the first and
    writes its own to the second.
*/
constexpr int commandsIn = 3;
constexpr int messagesOut = 4;

/** The helper program's file name, beside the plug-in's library or the program. */
constexpr const char* programName = "QuorvelWebViewHelper";

std::string encode (const std::vector<std::string>& words);

/** Splits the complete lines at the front of buffer into messages and removes them from it;
    a partial last line stays for the next read.
*/
std::vector<std::vector<std::string>> takeMessages (std::string& buffer);
} // namespace QuorvelHelperProtocol
