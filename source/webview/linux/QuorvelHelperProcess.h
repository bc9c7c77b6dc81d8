#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** One running copy of the browser helper program (Linux only), and the pipes to it.

    The program is started with exec, never as a bare fork of the host, with a clean
    environment for GTK 3 and only its two pipes open. Its messages are read on the message
    thread from JUCE's event loop, so nothing here ever waits for the helper. Deleting this
    object tells the helper to quit and closes the pipes at once; the process is then reaped
    in the background (and killed if it does not end).
*/
class QuorvelHelperProcess
{
public:
    using Message = std::vector<std::string>;

    struct Callbacks
    {
        std::function<void (const Message&)> messageReceived;

        /** The helper has ended or could not start; the text holds what the system's loader
            said when a library was missing (empty otherwise).
        */
        std::function<void (const juce::String& loaderError)> ended;
    };

    /** Starts the program; check isRunning. Message thread only. */
    QuorvelHelperProcess (const juce::File& program, juce::Colour background, Callbacks callbacks);
    ~QuorvelHelperProcess();

    bool isRunning() const noexcept;

    /** Sends one message; never blocks (a helper that stops reading loses what it misses). */
    void send (const Message& words);

    /** The helper program that a view of this library or program starts. */
    static juce::File getDefaultProgram();

    /** The library a failed start could not find, from the loader's text; empty if none. */
    static juce::String findMissingLibrary (const juce::String& loaderError);

    struct State;

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (QuorvelHelperProcess)
};
