#include "QuorvelBrowserHelperGuard.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <mutex>
 #include <pthread.h>
 #include <signal.h>
 #include <sys/prctl.h>
 #include <unistd.h>

namespace
{
std::atomic<bool> armed { false };
pthread_t armedThread {};
pid_t armedParent = 0;

// Runs in every child of every fork; only async-signal-safe calls here.
void onForkInChild()
{
    if (! armed.load() || ! pthread_equal (pthread_self(), armedThread))
        return;

    armed.store (false);
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    // The parent may have died before the signal was asked for.
    if (getppid() != armedParent)
        _exit (0);
}
} // namespace

QuorvelBrowserHelperGuard::QuorvelBrowserHelperGuard()
{
    static std::once_flag registered;
    std::call_once (registered, [] { pthread_atfork (nullptr, nullptr, onForkInChild); });

    armedThread = pthread_self();
    armedParent = getpid();
    armed.store (true);
}

QuorvelBrowserHelperGuard::~QuorvelBrowserHelperGuard()
{
    armed.store (false);
}

#else

QuorvelBrowserHelperGuard::QuorvelBrowserHelperGuard() {}
QuorvelBrowserHelperGuard::~QuorvelBrowserHelperGuard() {}

#endif
