#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Writes a var as strict JSON (RFC 8259) for the page's JSON.parse.

    JUCE's own writer emits escapes such as "\a" that JSON does not know, so one unusual
    character in a state text would make the page drop a whole batch of answers. Texts are
    written as UTF-8 with only the escapes JSON defines; non-finite numbers, methods and
    void values become null.
*/
void appendQuorvelJson (std::string& out, const juce::var& value);

std::string toQuorvelJson (const juce::var& value);
