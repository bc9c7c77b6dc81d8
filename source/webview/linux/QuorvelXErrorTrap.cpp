#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "QuorvelXErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace
{
using Handler = int (*) (Display*, XErrorEvent*);

std::atomic<Handler> previousHandler { nullptr };
std::atomic<Display*> juceDisplay { nullptr };
std::atomic<unsigned long> idMask { 0 };
bool installed = false;

// The X clients of helpers seen so far, by the base of their resource ids. The handler may
// run on any thread that uses Xlib, so the table is a fixed set of atomics.
std::array<std::atomic<unsigned long>, 64> helperClients {};
std::atomic<size_t> helperClientCount { 0 };

bool belongsToHelper (unsigned long resource)
{
    const auto mask = idMask.load();

    if (mask == 0 || resource == 0)
        return false;

    const auto count = std::min (helperClientCount.load(), helperClients.size());

    for (size_t i = 0; i < count; ++i)
        if ((resource & ~mask) == helperClients[i].load())
            return true;

    return false;
}

int onXError (Display* display, XErrorEvent* error)
{
    if (display == juceDisplay.load() && belongsToHelper (error->resourceid))
        return 0;

    if (auto previous = previousHandler.load())
        return previous (display, error);

    return 0;
}

// The mask of the resource-id bits that a client numbers its own resources with; the rest
// names the client. Xlib keeps it with the connection (the "resource_mask" of its display).
unsigned long findIdMask (Display* display)
{
    return reinterpret_cast<_XPrivDisplay> (display)->private4;  // resource_mask in Xlibint.h
}

// Gives the previous handler back when JUCE shuts down, since this library may be unloaded
// afterwards.
struct QuorvelXErrorTrapRelease : private juce::DeletedAtShutdown
{
    ~QuorvelXErrorTrapRelease() override
    {
        installed = false;
        auto* x11 = juce::X11Symbols::getInstance();
        const auto current = x11->xSetErrorHandler (previousHandler.load());

        // Someone else's handler came after ours: theirs stays.
        if (current != onXError)
            x11->xSetErrorHandler (current);
    }
};
} // namespace

namespace QuorvelXErrorTrap
{
void watchHelperWindow (unsigned long window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    if (! installed)
    {
        juceDisplay = display;
        idMask = findIdMask (display);
        previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (onXError);
        installed = true;
        new QuorvelXErrorTrapRelease();
    }

    if (belongsToHelper (window))
        return;

    // Past the table's size the oldest clients are forgotten; they are long gone by then.
    const auto slot = helperClientCount.fetch_add (1) % helperClients.size();
    helperClients[slot] = window & ~idMask.load();
}
} // namespace QuorvelXErrorTrap
