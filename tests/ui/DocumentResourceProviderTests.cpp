// The document's resource provider, as the editor's view calls it: by path, on the message thread.
#include "DocumentResourceProvider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

TEST (DocumentResourceProvider, ServesTheDocumentAtItsTwoPathsOnly)
{
    // The document as the build packed it: what the view must get, byte for byte.
    std::ifstream packedFile (QUORVEL_PACKED_DOCUMENT, std::ios::binary);
    const std::string packed { std::istreambuf_iterator<char> (packedFile), std::istreambuf_iterator<char>() };
    ASSERT_GT (packed.size(), 1000u) << QUORVEL_PACKED_DOCUMENT;

    for (const auto* path : { "/", "/index.html" })
    {
        auto first = documentResourceProvider (path), second = documentResourceProvider (path);
        ASSERT_TRUE (first.has_value()) << path;
        EXPECT_EQ (first->mimeType, "text/html");
        ASSERT_EQ (first->data.size(), packed.size());
        EXPECT_EQ (std::memcmp (first->data.data(), packed.data(), packed.size()), 0);
        EXPECT_NE (first->data.data(), second->data.data()) << "each request gets its own copy";
    }

    for (const auto* path : { "/INDEX.html", "/index.htm", "", "/favicon.ico", "index.html", "/index.html/" })
        EXPECT_FALSE (documentResourceProvider (path).has_value()) << path;
}
