/*
 * Ties a child forked by one thread to the life of its parent, and finds the pipe ends opened
 * meanwhile. The constructor lists the open pipes and arms state that the fork handler reads in
 * the child; the destructor disarms it. That state is shared by the whole process, so guards must
 * not overlap. Later listings are compared with the first one, or with a saved one before closing.
 */
#include "QuorvelBrowserHelperGuard.h"

#include <juce_core/juce_core.h>

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <mutex>
 #include <pthread.h>
 #include <signal.h>
 #include <dirent.h>
 #include <sys/prctl.h>
 #include <sys/stat.h>
 #include <unistd.h>

namespace
{
std::atomic<bool> armed { false };
pthread_t armedThread {};
pid_t armedParent = 0;

// Runs in every child of every fork; only async-signal-safe calls here.
void onForkInChild()
{
    // The child's only thread is a copy of the one that forked, so pthread_self still names the
    // forking thread here.
    if (! armed.load() || ! pthread_equal (pthread_self(), armedThread))
        return;

    armed.store (false);
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    // The parent may have died before the signal was asked for.
    if (getppid() != armedParent)
        _exit (0);
}

std::vector<QuorvelBrowserHelperGuard::Pipe> listOpenPipes()
{
    std::vector<QuorvelBrowserHelperGuard::Pipe> pipes;

    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (dir))
        {
            const int fd = atoi (entry->d_name);
            struct stat info;

            // "." and ".." must be skipped by name, since atoi would turn them into descriptor 0.
            if (entry->d_name[0] != '.' && fd != dirfd (dir) && fstat (fd, &info) == 0 && S_ISFIFO (info.st_mode))
                pipes.push_back ({ fd, (unsigned long long) info.st_dev, (unsigned long long) info.st_ino });
        }

        closedir (dir);
    }

    return pipes;
}

bool samePipe (const QuorvelBrowserHelperGuard::Pipe& a, const QuorvelBrowserHelperGuard::Pipe& b)
{
    // The number alone is not enough: if 12 was closed and reused for another pipe, its inode
    // differs.
    return a.fd == b.fd && a.device == b.device && a.inode == b.inode;
}
} // namespace

QuorvelBrowserHelperGuard::QuorvelBrowserHelperGuard()
{
    static std::once_flag registered;
    // Fork handlers cannot be unregistered, so one serves every guard.
    std::call_once (registered, [] { pthread_atfork (nullptr, nullptr, onForkInChild); });

    pipesBefore = listOpenPipes();
    armedThread = pthread_self();
    armedParent = getpid();
    // Set last, so the handler never sees it without the thread and parent it needs.
    armed.store (true);
}

QuorvelBrowserHelperGuard::~QuorvelBrowserHelperGuard()
{
    armed.store (false);
}

std::vector<QuorvelBrowserHelperGuard::Pipe> QuorvelBrowserHelperGuard::getPipesOpenedSince() const
{
    std::vector<Pipe> opened;

    for (const auto& p : listOpenPipes())
        if (std::none_of (pipesBefore.begin(), pipesBefore.end(), [&] (const Pipe& b) { return samePipe (p, b); }))
            opened.push_back (p);

    return opened;
}

void QuorvelBrowserHelperGuard::closeLeftOverPipes (const std::vector<Pipe>& pipes)
{
    const auto open = listOpenPipes();

    for (const auto& p : pipes)
        if (std::any_of (open.begin(), open.end(), [&] (const Pipe& o) { return samePipe (p, o); }))
            close (p.fd);
}

#else

QuorvelBrowserHelperGuard::QuorvelBrowserHelperGuard() {}
QuorvelBrowserHelperGuard::~QuorvelBrowserHelperGuard() {}
std::vector<QuorvelBrowserHelperGuard::Pipe> QuorvelBrowserHelperGuard::getPipesOpenedSince() const { return {}; }
void QuorvelBrowserHelperGuard::closeLeftOverPipes (const std::vector<Pipe>&) {}

#endif
