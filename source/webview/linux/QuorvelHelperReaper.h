#pragma once

#include <sys/types.h>

/** The helpers of closed views, until they have ended (Linux only). Each gets a moment to quit
    after its pipe has closed; then it is killed. Whatever is left when JUCE shuts down is ended
    there. Message thread only.
*/
namespace QuorvelHelperReaper
{
/** Called when a view lets its helper go: the process is reaped in the background. */
void add (pid_t pid);

/** True while some helper of a closed view has not ended yet. */
bool anyPending();
} // namespace QuorvelHelperReaper
