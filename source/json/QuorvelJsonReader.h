#pragma once

#include <juce_core/juce_core.h>

/** JSON reading for texts from outside the process (a host's saved state, the page's calls).

    JUCE's JSON parser recurses once per nested array or object, so a text of a few hundred
    kilobytes of brackets overflows any thread's stack. Texts are measured first, in one pass
    with no recursion, and a text nested deeper than maxQuorvelJsonDepth is treated as one that
    does not parse. No document of ours comes near the limit: the UI-state text nests four
    levels, a batch of calls five plus its arguments.
*/
constexpr int maxQuorvelJsonDepth = 64;

/** True when JUCE's parser would recurse at most maxDepth levels into the text. Strings (in
    either quote, with their escapes) are read as JUCE reads them, so brackets inside them do
    not count. A text that is not valid UTF-8 gives false: JUCE would decode it differently
    from its bytes.
*/
bool isQuorvelJsonNestingWithin (const juce::String& text, int maxDepth = maxQuorvelJsonDepth);

/** juce::JSON::parse for a text of any depth: fails without parsing when the text nests too
    deeply.
*/
juce::Result parseQuorvelJson (const juce::String& text, juce::var& result);

/** The parsed value, or a void var for a text that is not usable JSON. */
juce::var parseQuorvelJson (const juce::String& text);
