/*
 * Turns a command-line switch into a call observer that appends one line per observed call to a
 * file.
 */
#include "BridgeCallTrace.h"
#include "QuorvelBridgeServer.h"

#include <cstring>

namespace
{
juce::File& traceFile()
{
    static juce::File file;
    return file;
}
} // namespace

void traceBridgeCallsFromCommandLine (int argc, char** argv)
{
    // Stopping one short of argc keeps argv[i + 1] a real argument, so a switch given last is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--bridge-trace") != 0)
            continue;

        traceFile() = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]));
        QuorvelBridgeServer::setCallObserver ([] (const juce::String& name)
        {
            traceFile().appendText ("invoke " + name + "\n", false, false, "\n");
        });
    }
}
