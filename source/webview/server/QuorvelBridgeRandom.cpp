/*
 * Draws bytes from the operating system's random source, turns them into hex text, and compares
 * two such texts without stopping at the first difference.
 */
#include "QuorvelBridgeRandom.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <bcrypt.h>
 #pragma comment (lib, "bcrypt.lib")
#elif JUCE_MAC
 #include <stdlib.h>
#else
 #include <sys/random.h>
#endif

namespace
{
bool fillWithSecureRandom (unsigned char* bytes, size_t count)
{
   #if JUCE_WINDOWS
    return BCryptGenRandom (nullptr, bytes, (ULONG) count, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
   #elif JUCE_MAC
    arc4random_buf (bytes, count);
    return true;
   #else
    // getrandom may hand over fewer bytes than asked for, so the loop asks for the rest; a call
    // interrupted by a signal is simply repeated.
    size_t filled = 0;

    while (filled < count)
    {
        const auto got = getrandom (bytes + filled, count - filled, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        filled += (size_t) got;
    }

    return true;
   #endif
}
} // namespace

std::string makeQuorvelRandomHex (size_t size)
{
    std::vector<unsigned char> bytes (size);

    if (! fillWithSecureRandom (bytes.data(), size))
        return {};

    static const char* hex = "0123456789abcdef";
    std::string text;
    text.reserve (size * 2);

    for (auto b : bytes)
    {
        // High half first: the byte 0xAF gives index 10, 'a', then index 15, 'f'.
        text += hex[b >> 4];
        text += hex[b & 15];
    }

    return text;
}

bool quorvelTokensMatch (const std::string& a, const std::string& b) noexcept
{
    if (a.size() != b.size())
        return false;

    // Differing bits are gathered over the full length, so the position of a mismatch does not
    // show in the running time.
    unsigned char difference = 0;

    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);

    return difference == 0;
}
