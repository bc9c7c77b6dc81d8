/*
 * Answers resource requests for one HTML page from data compiled into the program.
 */
#include "DocumentResourceProvider.h"

#include <BinaryData.h>

#include <cstring>

const QuorvelWebResourceProvider documentResourceProvider =
    [] (const juce::String& path) -> std::optional<QuorvelWebResource>
{
    if (path != "/" && path != "/index.html")
        return std::nullopt;

    // The length comes from the size constant, and the vector owns its copy.
    std::vector<std::byte> data ((size_t) BinaryData::index_htmlSize);
    std::memcpy (data.data(), BinaryData::index_html, data.size());
    return QuorvelWebResource { std::move (data), "text/html" };
};
