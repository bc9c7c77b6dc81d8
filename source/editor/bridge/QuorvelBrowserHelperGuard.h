#pragma once

#include <vector>

/** Makes the browser helper process that JUCE forks end when its parent dies.

    JUCE runs the Linux browser view in a forked helper; if the plug-in's host (or the
    standalone program) dies without closing the view, the orphaned helper spins on its
    pipe at end of file for ever. While a guard exists, a fork made by the thread that
    created the guard gets a parent-death signal (SIGKILL) in the child; forks made by any
    other thread, or outside the guard's life, are left as they are. Create one only
    around the construction of the browser view, on the message thread.
*/
class QuorvelBrowserHelperGuard
{
public:
    QuorvelBrowserHelperGuard();
    ~QuorvelBrowserHelperGuard();

    /** A pipe end the view opened while the guard existed. */
    struct Pipe
    {
        int fd;
        unsigned long long device, inode;
    };

    /** The pipe ends opened since the guard was made. JUCE's Linux view never closes the
        four it makes for talking to its helper, so every opening of the editor would leak
        them; the owner closes them with closeLeftOverPipes once the view has gone.
    */
    std::vector<Pipe> getPipesOpenedSince() const;

    /** Closes those of the pipes that are still open as the same pipe. */
    static void closeLeftOverPipes (const std::vector<Pipe>& pipes);

    QuorvelBrowserHelperGuard (const QuorvelBrowserHelperGuard&) = delete;
    QuorvelBrowserHelperGuard& operator= (const QuorvelBrowserHelperGuard&) = delete;

private:
    std::vector<Pipe> pipesBefore;
};
