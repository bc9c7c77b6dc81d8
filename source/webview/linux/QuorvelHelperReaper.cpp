/*
 * Collects ended helper processes by polling them from a timer, so that closing a view does not
 * wait for its helper and leaves no zombie behind. A Reaper made on the first add holds the
 * pending pids and ticks until its list is empty.
 */
#include "QuorvelHelperReaper.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <sys/wait.h>

namespace
{
// Ticks while helpers are pending; deleted, and so ends them all, when JUCE shuts down.
class Reaper : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void add (pid_t pid)
    {
        if (instance == nullptr)
            instance = new Reaper();

        instance->pending.push_back ({ pid, juce::Time::getMillisecondCounter() });
        instance->startTimer (20);
    }

    static bool anyPending() { return instance != nullptr && ! instance->pending.empty(); }

    ~Reaper() override
    {
        // Cleared so that a later add makes a new Reaper instead of using this one.
        instance = nullptr;

        // All are signalled before the first wait, so they end side by side, not one after
        // another.
        for (auto& p : pending)
            kill (p.pid, SIGKILL);

        for (auto& p : pending)
            while (waitpid (p.pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

private:
    struct Pending
    {
        pid_t pid;
        juce::uint32 closedAt;
        bool killed = false;
    };

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();

        for (auto it = pending.begin(); it != pending.end();)
        {
            const auto result = waitpid (it->pid, nullptr, WNOHANG);

            // Reaped, or reaped by the host itself (ECHILD).
            if (result == it->pid || (result < 0 && errno == ECHILD))
            {
                it = pending.erase (it);
                continue;
            }

            // Unsigned subtraction stays right when the counter wraps: 200 - 4294967000 gives 496
            // ms. A killed entry stays listed until waitpid collects it.
            if (! it->killed && now - it->closedAt > 3000)
            {
                kill (it->pid, SIGKILL);
                it->killed = true;
            }

            ++it;
        }

        if (pending.empty())
            stopTimer();
    }

    std::vector<Pending> pending;
    static inline Reaper* instance = nullptr;
};
} // namespace

void QuorvelHelperReaper::add (pid_t pid)
{
    Reaper::add (pid);
}

bool QuorvelHelperReaper::anyPending()
{
    return Reaper::anyPending();
}
