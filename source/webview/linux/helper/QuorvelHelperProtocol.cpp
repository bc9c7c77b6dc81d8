/*
 * Turns lists of words into tab-separated lines and back. Since encode escapes a line break inside
 * a word, a raw one in the stream ends a message, and takeMessages can look for line ends before
 * it undoes the escapes.
 */
#include "QuorvelHelperProtocol.h"

namespace QuorvelHelperProtocol
{
std::string encode (const std::vector<std::string>& words)
{
    std::string line;

    for (size_t i = 0; i < words.size(); ++i)
    {
        if (i > 0)
            line += '\t';

        for (const char c : words[i])
        {
            switch (c)
            {
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\\': line += "\\\\"; break;
                default:   line += c; break;
            }
        }
    }

    return line + '\n';
}

std::vector<std::vector<std::string>> takeMessages (std::string& buffer)
{
    std::vector<std::vector<std::string>> messages;
    size_t start = 0;

    for (auto end = buffer.find ('\n'); end != std::string::npos; end = buffer.find ('\n', start))
    {
        // Starting with one word makes an empty line a message of one empty word, so message[0]
        // exists.
        std::vector<std::string> words (1);

        for (auto i = start; i < end; ++i)
        {
            const char c = buffer[i];

            if (c == '\t')
                words.emplace_back();
            else if (c == '\\' && i + 1 < end)
            {
                // Stepping past the escaped character keeps it from being read twice: a,
                // backslash, backslash, t gives a, backslash, t and not a tab.
                const char next = buffer[++i];
                words.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
            }
            else
                words.back() += c;
        }

        messages.push_back (std::move (words));
        start = end + 1;
    }

    buffer.erase (0, start);
    return messages;
}
} // namespace QuorvelHelperProtocol
