#pragma once

/** Keeps X errors about the browser helper's windows from reaching the host (Linux only).

    Inside a plug-in JUCE installs no X error handler, so an error on JUCE's own display
    connection goes to the host's handler, and GTK 2's ends the process. The helper's
    windows can be destroyed at any moment (the helper ends, or crashes) while JUCE still
    asks about them, so errors naming a window of the helper's X client are dropped here;
    every other error goes on to the handler that was there before.
*/
namespace QuorvelXErrorTrap
{
/** Called on the message thread with the window a helper embeds; installs the trap the
    first time, and takes it away again when JUCE shuts down.
*/
void watchHelperWindow (unsigned long window);
} // namespace QuorvelXErrorTrap
