/*
 * Walks a text's characters with a depth counter and an open-quote marker, and lets JUCE's
 * recursive parser run only if the depth stays within the limit; both parse functions pass through
 * this gate, the one that returns a value by calling the other.
 */
#include "QuorvelJsonReader.h"

bool isQuorvelJsonNestingWithin (const juce::String& text, int maxDepth)
{
    // Only valid UTF-8 decodes to the same characters whichever way JUCE's parser steps through it.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return false;

    int depth = 0;
    juce::juce_wchar quote = 0;  // the open string's quote, 0 outside strings

    for (auto p = text.getCharPointer();;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            return true;

        if (quote != 0)
        {
            if (c == '\\')
            {
                // The escaped character is skipped, so \" does not close the string; a text that
                // ends right after the backslash has no more brackets to count.
                if (p.getAndAdvance() == 0)
                    return true;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c;
                break;

            case '[':
            case '{':
                // With maxDepth 2, "[[" passes and a third "[" makes the depth 3 and fails.
                if (++depth > maxDepth)
                    return false;
                break;

            case ']':
            case '}':
                // JUCE reads one value and ignores whatever follows it.
                if (--depth <= 0)
                    return true;
                break;

            default:
                break;
        }
    }
}

juce::Result parseQuorvelJson (const juce::String& text, juce::var& result)
{
    if (! isQuorvelJsonNestingWithin (text))
    {
        // An earlier value in result must not outlive the failure.
        result = juce::var();
        return juce::Result::fail ("nested too deeply");
    }

    return juce::JSON::parse (text, result);
}

juce::var parseQuorvelJson (const juce::String& text)
{
    juce::var result;
    return parseQuorvelJson (text, result).wasOk() ? result : juce::var();
}
