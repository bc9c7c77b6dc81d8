#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// Lets failing test expectations show JUCE texts as text rather than as pointers.
namespace juce
{
    inline void PrintTo (const String& s, std::ostream* os)   { *os << '"' << s.toStdString() << '"'; }
    inline void PrintTo (const var& v, std::ostream* os)      { *os << JSON::toString (v, true).toStdString(); }
}
