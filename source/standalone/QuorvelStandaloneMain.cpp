// The standalone program's entry point on Linux: JUCE's own standalone application, which
// here also ends as on a normal close, its state saved to its settings file, when the
// system ends it: SIGTERM (logout, shutdown, kill), SIGINT and SIGHUP, and the X display
// going away with the session. Only this program installs it; in a plug-in the process and
// its signals belong to the host.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// JUCE's standalone application (JUCE_CREATE_APPLICATION_DEFINE in its standalone wrapper).
juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
    const int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

    int signalPipe[2] = { -1, -1 };
    pid_t programPid = 0;
    XIOErrorHandler juceIoErrorHandler = nullptr;

    // Async-signal-safe only: one byte into the pipe that the message thread watches. A child
    // forked from this process inherits the handler, and gets the signal's default action.
    void onQuitSignal (int signal)
    {
        if (::getpid() != programPid)
        {
            ::signal (signal, SIG_DFL);
            ::raise (signal);
            return;
        }

        const auto savedErrno = errno;
        const char byte = (char) signal;
        [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
        errno = savedErrno;
    }

    // On the message thread: the same road as the system's own quit request, which saves the
    // plug-in state before it quits; the settings file is written as the application shuts down.
    // Signals that follow while it quits (a logout may send more than one) change nothing:
    // ending at once would lose the state being saved.
    void quitAsOnClose (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}

        static bool asked = false;

        if (auto* app = juce::JUCEApplicationBase::getInstance(); app != nullptr && ! asked)
        {
            asked = true;
            app->systemRequestedQuit();
        }
    }

    // Xlib (the one JUCE loads) ends the process as soon as this returns, so the state is saved and the settings
    // file written here, before JUCE's own handler stops the message loop.
    int onDisplayLost (::Display* display)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
            {
                holder->savePluginState();

                if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder->settings.get()))
                    file->saveIfNeeded();
            }
        }

        return juceIoErrorHandler != nullptr ? juceIoErrorHandler (display) : 0;
    }

    void installQuitOnSignals()
    {
        if (::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        programPid = ::getpid();
        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], quitAsOnClose);

        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (auto signal : quitSignals)
            sigaction (signal, &action, nullptr);
    }

    juce::JUCEApplicationBase* createStandaloneApp()
    {
        // JUCE's message loop exists by now. Its X display is opened with the window, after
        // this; JUCE then installs its own I/O error handler, which ours wraps.
        installQuitOnSignals();
        juce::MessageManager::callAsync ([] { juceIoErrorHandler = juce::X11Symbols::getInstance()->xSetIOErrorHandler (onDisplayLost); });
        return juce_CreateApplication();
    }
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createStandaloneApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
