#include "QuorvelHelperProcess.h"
#include "QuorvelHelperProtocol.h"
#include "QuorvelHelperReaper.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
namespace protocol = QuorvelHelperProtocol;

constexpr int parentErrorsFd = 5;

// Variables with which a host points its own toolkit at its own modules and libraries; GTK 3
// in the helper must find its own (Ardour points GTK_PATH at GTK 2 engines, for instance).
bool isHostToolkitVariable (const char* entry)
{
    static const char* const names[] = { "GTK_PATH=", "GTK_MODULES=", "GTK2_MODULES=", "GTK_IM_MODULE_FILE=",
                                         "GTK_EXE_PREFIX=", "GTK_DATA_PREFIX=", "GTK_RC_FILES=", "GTK2_RC_FILES=",
                                         "LD_LIBRARY_PATH=" };

    for (const auto* name : names)
        if (std::strncmp (entry, name, std::strlen (name)) == 0)
            return true;

    return false;
}

// Reads all a non-blocking descriptor holds now, handing each piece on; false once the
// other end has closed or reading failed, true while more may come.
template <typename Consumer>
bool readWhatIsThere (int fd, Consumer&& consume)
{
    char buffer[8192];

    for (;;)
    {
        const auto n = read (fd, buffer, sizeof (buffer));

        if (n > 0)
            consume (buffer, (size_t) n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void closeQuietly (int& fd)
{
    if (fd >= 0)
        close (fd);

    fd = -1;
}

} // namespace

//==============================================================================
struct QuorvelHelperProcess::State
{
    pid_t pid = -1;
    int commands = -1, messages = -1, errors = -1;
    std::string incoming, outgoing;
    juce::String loaderError;
    Callbacks callbacks;
    bool ended = false;

    // Everything the helper said so far; called from JUCE's event loop.
    static void readMessages (const std::weak_ptr<State>& weak)
    {
        auto self = weak.lock();

        if (self == nullptr || self->messages < 0)
            return;

        const auto open = readWhatIsThere (self->messages, [&] (const char* data, size_t size) { self->incoming.append (data, size); });

        for (const auto& message : protocol::takeMessages (self->incoming))
        {
            // A copy: the owner may delete this process from inside its callback.
            auto received = self->callbacks.messageReceived;

            if (received == nullptr)
                return;

            if (! message.empty())
                received (message);
        }

        if (! open)
            self->finish();
    }

    // Before the helper's main starts, its error output is ours: the loader says there
    // which library is missing. The helper hands it back to the parent's once it runs.
    static void readErrors (const std::weak_ptr<State>& weak)
    {
        auto self = weak.lock();

        if (self == nullptr || self->errors < 0)
            return;

        if (! readWhatIsThere (self->errors, [&] (const char* data, size_t size) { self->keepLoaderError (data, size); }))
        {
            juce::LinuxEventLoop::unregisterFdCallback (self->errors);
            closeQuietly (self->errors);
        }
    }

    void keepLoaderError (const char* data, size_t size)
    {
        if (loaderError.length() < 4096)
            loaderError += juce::String::fromUTF8 (data, (int) size);
    }

    // The helper has gone (or never came up).
    void finish()
    {
        if (ended)
            return;

        ended = true;
        juce::LinuxEventLoop::unregisterFdCallback (messages);
        closeQuietly (messages);
        closeQuietly (commands);

        // The loader writes before it exits; take its last words.
        if (errors >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (errors);
            readWhatIsThere (errors, [this] (const char* data, size_t size) { keepLoaderError (data, size); });
            closeQuietly (errors);
        }

        if (auto onEnded = std::move (callbacks.ended))
        {
            callbacks = {};
            onEnded (loaderError);
        }
    }

    void flush()
    {
        while (! outgoing.empty() && commands >= 0)
        {
            const auto n = ::send (commands, outgoing.data(), outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return;

            outgoing.erase (0, (size_t) n);
        }
    }
};

//==============================================================================
QuorvelHelperProcess::QuorvelHelperProcess (const juce::File& program, juce::Colour background, Callbacks callbacks)
    : state (std::make_shared<State>())
{
    state->callbacks = std::move (callbacks);

    // The commands go over a socket so that a write to a helper that has gone fails instead
    // of raising SIGPIPE, which would end the host.
    int commands[2], messages[2], errors[2];

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands) != 0)
        return;

    if (pipe2 (messages, O_CLOEXEC) != 0)
    {
        close (commands[0]); close (commands[1]);
        return;
    }

    if (pipe2 (errors, O_CLOEXEC) != 0)
    {
        close (commands[0]); close (commands[1]); close (messages[0]); close (messages[1]);
        return;
    }

    // The child's ends are first moved above every descriptor they are put in, so that no
    // dup2 below overwrites one that is still to be moved.
    const auto high = [] (int fd) { const auto moved = fcntl (fd, F_DUPFD_CLOEXEC, 10); close (fd); return moved; };
    const int childCommands = high (commands[0]), childMessages = high (messages[1]), childErrors = high (errors[1]);

    // The parent's own error output goes on to the helper once its loader has done; a host
    // without one gives it nowhere to write.
    const int parentErrors = fcntl (STDERR_FILENO, F_GETFD) >= 0 ? fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 10)
                                                                 : open ("/dev/null", O_WRONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, parentErrors, parentErrorsFd);
    posix_spawn_file_actions_adddup2 (&actions, childErrors, STDERR_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, childCommands, protocol::commandsIn);
    posix_spawn_file_actions_adddup2 (&actions, childMessages, protocol::messagesOut);
    // Nothing else of the host (its sockets, its devices) reaches the helper.
    posix_spawn_file_actions_addclosefrom_np (&actions, parentErrorsFd + 1);

    // The host may block or catch signals on this thread; the helper starts with none of that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> environment;

    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (! isHostToolkitVariable (*entry))
            environment.push_back (*entry);

    environment.push_back (nullptr);

    const auto path = program.getFullPathName().toStdString();
    const auto parent = std::to_string (getpid());
    const auto colour = "#" + background.toDisplayString (false).toLowerCase().toStdString();
    const auto errorsArgument = std::to_string (parentErrorsFd);
    char* const arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> (parent.c_str()),
                                const_cast<char*> (colour.c_str()), const_cast<char*> (errorsArgument.c_str()), nullptr };

    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environment.data());

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (childCommands);
    close (childMessages);
    close (childErrors);
    close (parentErrors);

    if (spawned != 0)
    {
        close (commands[1]); close (messages[0]); close (errors[0]);
        return;
    }

    state->pid = pid;
    state->commands = commands[1];
    state->messages = messages[0];
    state->errors = errors[0];

    for (const auto fd : { state->commands, state->messages, state->errors })
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

    std::weak_ptr<State> weak = state;
    juce::LinuxEventLoop::registerFdCallback (state->messages, [weak] (int) { State::readMessages (weak); });
    juce::LinuxEventLoop::registerFdCallback (state->errors, [weak] (int) { State::readErrors (weak); });
}

QuorvelHelperProcess::~QuorvelHelperProcess()
{
    state->callbacks = {};

    if (state->pid < 0)
        return;

    if (! state->ended)
    {
        state->outgoing.clear();
        send ({ "quit" });
        state->finish();
    }

    QuorvelHelperReaper::add (state->pid);
}

bool QuorvelHelperProcess::isRunning() const noexcept
{
    return state->pid > 0 && ! state->ended;
}

void QuorvelHelperProcess::send (const Message& words)
{
    if (! isRunning())
        return;

    state->outgoing += protocol::encode (words);
    state->flush();
}

juce::File QuorvelHelperProcess::getDefaultProgram()
{
    // The plug-in's library in the bundle, or the program itself.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (protocol::programName);
}

juce::String QuorvelHelperProcess::findMissingLibrary (const juce::String& loaderError)
{
    // "PROGRAM: error while loading shared libraries: NAME: cannot open shared object file: ..."
    const auto tail = loaderError.fromFirstOccurrenceOf ("error while loading shared libraries: ", false, false);
    return tail.upToFirstOccurrenceOf (":", false, false).trim();
}
